// SPDX-License-Identifier: MIT
// Comparing pictures of the panel taken at different scales: a picture brought down to the
// panel's own pixels, and how far two pictures differ over a region.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "panel_points.h"
#include "x11_screen.h"

namespace veltrim::testing {

// `shot` at 1/`factor` of its size, each pixel the mean of the `factor` x `factor` it covers.
inline Shot shrink(const Shot& shot, int factor) {
    Shot out;
    out.width = shot.width / factor;
    out.height = shot.height / factor;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    const std::uint32_t p = shot.at(x * factor + dx, y * factor + dy);
                    sum[0] += static_cast<int>(p >> 16 & 0xff);
                    sum[1] += static_cast<int>(p >> 8 & 0xff);
                    sum[2] += static_cast<int>(p & 0xff);
                }
            const int n = factor * factor;
            out.pixels.push_back(static_cast<std::uint32_t>((sum[0] + n / 2) / n) << 16 |
                                 static_cast<std::uint32_t>((sum[1] + n / 2) / n) << 8 |
                                 static_cast<std::uint32_t>((sum[2] + n / 2) / n));
        }
    }
    return out;
}

// The mean over the region of the largest difference of the three channels, 0 to 255.
inline double meanDifference(const Shot& a, const Shot& b, int left, int top, int width,
                             int height) {
    double total = 0.0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const std::uint32_t p = a.at(x, y), q = b.at(x, y);
            int largest = 0;
            for (int shift : {16, 8, 0})
                largest = std::max(largest, std::abs(static_cast<int>(p >> shift & 0xff) -
                                                     static_cast<int>(q >> shift & 0xff)));
            total += largest;
        }
    return total / (width * height);
}

// `shot` with the square `size` pixels from (left, top) moved `dx` pixels to the right, the
// pixels it leaves keeping what they showed: a knob drawn in the wrong place.
inline Shot withSquareMoved(const Shot& shot, int left, int top, int size, int dx) {
    Shot out = shot;
    for (int y = top; y < top + size; ++y)
        for (int x = left; x < left + size; ++x)
            out.pixels[static_cast<std::size_t>(y * out.width + x + dx)] = shot.at(x, y);
    return out;
}

// A device pixel that shows the panel pixel `panelPixel` at `factor`: the one under its centre.
inline int devicePixel(int panelPixel, double factor) {
    return static_cast<int>(std::floor((panelPixel + 0.5) * factor));
}

// How far the 2x picture, brought down to 1x, is from the 1x picture: the mean of the largest
// channel difference, 0 to 255, over each knob (with its printed scale) and over the whole
// panel, beside what a knob drawn 2 pixels off in the 1x picture gives. The finer drawing of
// edges and texts gives about 0.2 over a knob and 4 over the whole panel, from its texts; a knob
// moved by 2 pixels gives about 14.
struct TwiceAgainstOnce {
    static constexpr double kTolerance = 3.0;  // over a knob; twice that over the whole panel
    double knob[6] = {};
    double movedKnob[6] = {};
    double whole = 0.0;
};

// `at1` is 610 x 130, `at2` 1220 x 260.
inline TwiceAgainstOnce compareTwiceWithOnce(const Shot& at1, const Shot& at2) {
    TwiceAgainstOnce found;
    const Shot down = shrink(at2, 2);
    for (int knob = 0; knob < 6; ++knob) {
        const int left = kKnobLeft[knob], top = kKnobTop;
        found.knob[knob] = meanDifference(down, at1, left, top, 41, 41);
        const Shot moved = withSquareMoved(at1, left, top, 41, 2);
        found.movedKnob[knob] = meanDifference(moved, at1, left, top, 43, 41);
    }
    found.whole = meanDifference(down, at1, 0, 0, 610, 130);
    return found;
}

// The 2x picture is the 1x panel drawn finer: within the tolerance over each knob and twice it
// over the whole panel, while a knob drawn 2 pixels off exceeds it; the lit LEDs stay pure red.
// Prints the figures.
inline void expectSamePanelDrawnFiner(const Shot& at1, const Shot& at2) {
    ASSERT_EQ(at1.width, 610);
    ASSERT_EQ(at2.width, 1220);
    ASSERT_EQ(at2.height, 260);
    const TwiceAgainstOnce found = compareTwiceWithOnce(at1, at2);
    constexpr double kTolerance = TwiceAgainstOnce::kTolerance;
    for (int knob = 0; knob < 6; ++knob) {
        EXPECT_LT(found.knob[knob], kTolerance) << "knob " << knob;
        EXPECT_GT(found.movedKnob[knob], kTolerance)
            << "knob " << knob << ": the tolerance misses a moved knob";
        EXPECT_LT(found.knob[knob] * 2, found.movedKnob[knob]) << "knob " << knob;
        std::printf("knob %d: %.3f at 2x, %.3f moved by 2 pixels\n", knob, found.knob[knob],
                    found.movedKnob[knob]);
    }
    EXPECT_LT(found.whole, 2 * kTolerance);
    std::printf("whole panel: %.3f\n", found.whole);
    EXPECT_EQ(at2.at(2 * kSpreadLedX, 2 * kLedY), kLitRed);
    EXPECT_EQ(at2.at(2 * kSyncLedX, 2 * kLedY), kLitRed);
}

}  // namespace veltrim::testing

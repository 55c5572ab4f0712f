// SPDX-License-Identifier: MIT
// Comparing pictures of the panel taken at different scales: a picture brought down to the
// panel's own pixels, and how far two pictures differ over a region.
#pragma once

#include <algorithm>
#include <cstdlib>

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

}  // namespace veltrim::testing

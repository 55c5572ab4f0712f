// SPDX-License-Identifier: MIT
// The anti-denormal noise source: uniform, without a pattern from one value to the next, and its
// own sequence per seed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/noise.h"

namespace veltrim {
namespace {

TEST(NoiseGenerator, ValuesAreUniformStepsOfTwoToTheMinus24) {
    NoiseGenerator noise(7);
    constexpr int kBins = 256, kValues = 1 << 20;
    std::vector<int> bins(kBins);
    double sum = 0.0, products = 0.0, previous = 0.5;
    for (int n = 0; n < kValues; ++n) {
        const double r = noise.next();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        ASSERT_EQ(r * 0x1.0p24, std::floor(r * 0x1.0p24));
        ++bins[static_cast<int>(r * kBins)];
        sum += r;
        products += (r - 0.5) * (previous - 0.5);
        previous = r;
    }
    // Chi-square with 255 degrees of freedom: above 340 once in about 10^4 runs of a true
    // uniform source.
    double chiSquare = 0.0;
    for (int count : bins) {
        const double expected = static_cast<double>(kValues) / kBins;
        chiSquare += (count - expected) * (count - expected) / expected;
    }
    EXPECT_LT(chiSquare, 340.0);
    EXPECT_NEAR(sum / kValues, 0.5, 0.002);
    // Neighbours uncorrelated: a counter run through a weak hash shows here first.
    EXPECT_NEAR(products / kValues * 12.0, 0.0, 0.01);
}

TEST(NoiseGenerator, EachSeedHasItsOwnSequenceAndDrawingAheadMatchesNext) {
    NoiseGenerator a(1), b(1), c(2);
    for (int n = 0; n < 100; ++n) EXPECT_EQ(a.bitsAt(static_cast<uint32_t>(n)), b.bitsAt(n));
    int same = 0;
    for (int n = 0; n < 1000; ++n) {
        const uint32_t ahead = a.bitsAt(3);
        const double value = a.next();
        ASSERT_EQ(value, b.next());
        same += value == c.next();
        a.skip(2);
        b.skip(2);
        EXPECT_EQ(a.bitsAt(0), ahead);
        ASSERT_EQ(b.bitsAt(0), ahead);
    }
    EXPECT_LT(same, 5);
}

}  // namespace
}  // namespace veltrim

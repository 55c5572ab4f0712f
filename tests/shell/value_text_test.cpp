// SPDX-License-Identifier: MIT
// Proves the number format of the value texts on its own, where any number can be given: the
// rounding of halves away from zero, the carry out of the first digit, the boundaries between
// positional and scientific form; the sync-rate text for every sync rate, ties and 0 included;
// and the Rate text's choice between the free and the sync text from the Sync. value alone.
#include <gtest/gtest.h>

#include <string>

#include "plugin/parameters.h"

namespace veltrim {
namespace {

TEST(FormatGeneralTest, Numbers) {
    struct Case {
        double x;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        // Zero of either sign.
        {0.0, 3, "0"},
        {-0.0, 3, "0"},
        // Halves go up, away from zero (the binary values here are exact halves).
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {-22.5, 2, "-23"},
        {2.5, 1, "3"},
        {0.0625, 3, "0.0625"},
        {0.06245, 2, "0.062"},
        // A carry out of the first digit raises the exponent.
        {9.996, 3, "10"},
        {-9.996, 3, "-10"},
        {99.95, 3, "100"},
        {0.99999, 3, "1"},
        // Trailing zeros go.
        {1.5, 3, "1.5"},
        {100.0, 3, "100"},
        {20.0, 2, "20"},
        {1.0, 3, "1"},
        // The upper boundary: positional below 10^P, scientific from there.
        {999.0, 3, "999"},
        {999.4, 3, "999"},
        {999.5, 3, "1E3"},
        {1000.0, 3, "1E3"},
        {1234.0, 3, "1.23E3"},
        {99.0, 2, "99"},
        {99.5, 2, "1E2"},
        {-123456.0, 3, "-1.23E5"},
        {1.5e20, 2, "1.5E20"},
        // The lower boundary: positional down to 0.0001, scientific below.
        {0.0001, 3, "0.0001"},
        {0.000123456, 3, "0.000123"},
        {-0.000119209, 3, "-0.000119"},
        {0.00009999, 3, "0.0001"},  // rounds up across the boundary
        {0.00009994, 3, "9.99E-5"},
        {0.00005, 3, "5E-5"},
        {0.000012345, 3, "1.23E-5"},
        {-0.0000238418579, 3, "-2.38E-5"},
        {3.5762786865234375e-7, 2, "3.6E-7"},
        {1e-300, 3, "1E-300"},
        {0.001, 3, "0.001"},
        {0.0849, 3, "0.0849"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(formatGeneral(c.x, c.precision).c_str(), c.text)
            << c.x << " with " << c.precision << " digits";
}

TEST(SyncRateTextTest, EverySyncRateThatOccurs) {
    struct Case {
        std::uint16_t noteLength;
        const char* text;
    };
    const Case cases[] = {
        {1, "1/128"},    {2, "1/64"},     {4, "1/32"},      {8, "1/16"},
        {16, "1/8"},     {32, "1/4"},     {64, "1/2"},      {128, "4/4"},
        {256, "8/4"},    {512, "16/4"},   {1024, "32/4"},   {2048, "64/4"},
        {4096, "128/4"}, {8192, "256/4"}, {16384, "512/4"}, {32768, "1024/4"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(syncRateText(c.noteLength).c_str(), c.text) << "L " << c.noteLength;
}

TEST(SyncRateTextTest, OtherRatesRoundToNearestWithTiesToEven) {
    struct Case {
        std::uint16_t noteLength;
        const char* text;
    };
    const Case cases[] = {
        {0, "0/4"},    // the sweep stands still: zero cycles per beat
        {3, "1/43"},   // 42.67
        {96, "1/1"},   // 1.33
        {127, "1/1"},  // 1.008
        {144, "4/4"},  // 4.5, to even
        {176, "6/4"},  // 5.5, to even
        {159, "5/4"},  // 4.97
        {65535, "2048/4"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(syncRateText(c.noteLength).c_str(), c.text) << "L " << c.noteLength;
}

TEST(ParameterDisplayTextTest, RateFollowsSyncAboveOneHalfStrictly) {
    float values[kNumParams] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f};
    struct Case {
        float sync;
        const char* text;
    };
    for (const Case& c : {Case{0.0f, "0.707 Hz"}, Case{0.5f, "0.707 Hz"}, Case{0.51f, "1/4"},
                          Case{0.50000006f, "1/4"}, Case{1.0f, "1/4"}}) {
        values[kParamSync] = c.sync;
        EXPECT_STREQ(parameterDisplayText(kParamRate, values, 32).c_str(), c.text)
            << "Sync. " << c.sync;
    }
    // Only Rate reads the sync rate.
    values[kParamSync] = 1.0f;
    EXPECT_STREQ(parameterDisplayText(kParamDelay, values, 32).c_str(), "1 ms");
}

TEST(ParameterDisplayTextTest, SwitchesAndIndicesOutsideHaveNoText) {
    const float values[kNumParams] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 1.0f};
    for (int index : {6, 7, 8, -1})
        EXPECT_TRUE(parameterDisplayText(index, values, 32).empty()) << "index " << index;
}

}  // namespace
}  // namespace veltrim

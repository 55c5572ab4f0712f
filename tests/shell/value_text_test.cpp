// SPDX-License-Identifier: MIT
// Proves the number format of the value texts on its own, where any number can be given: the
// rounding of halves away from zero, the carry out of the first digit, the boundaries between
// positional and scientific form; the sync-rate text for every sync rate, ties and 0 included;
// and the Rate text's choice between the free and the sync text from the Sync. value alone. And
// the way back, from a typed text to a value: every text the panel shows (each knob position and
// the worked values) gives a value with that same text; units may be left out; either decimal
// separator; out-of-range numbers give the end of the range and say so; junk gives nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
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

// --- From a text back to a value ----------------------------------------------------------

// Program 0's values: Sync. on, Rate at 0.6 (sync rate 64, "1/2", at 120 beats per minute).
constexpr float kProgram0[kNumParams] = {0.8f, 0.6f, 0.5f, 0.85f, 0.5f, 0.8f, 1.0f, 1.0f};
constexpr std::uint16_t kProgram0SyncNote = 64;

std::string shownAt(int index, float v, const float* values = kProgram0,
                    std::uint16_t sync = kProgram0SyncNote) {
    float copy[kNumParams];
    for (int i = 0; i < kNumParams; ++i) copy[i] = values[i];
    copy[index] = v;
    if (index == kParamRate) copy[kParamSync] = 0.0f;
    return parameterDisplayText(index, copy, sync).c_str();
}

TEST(ValueFromTextTest, EveryKnobPositionsTextGivesAValueWithThatText) {
    for (int index = 0; index < 6; ++index) {
        const int scale = kParameters[static_cast<std::size_t>(index)].editorScale;
        for (int position = 0; position <= scale; ++position) {
            const float v = static_cast<float>(static_cast<double>(position) / scale);
            const std::string text = shownAt(index, v);
            const auto found =
                parameterValueFromText(index, text.c_str(), kProgram0, kProgram0SyncNote);
            ASSERT_TRUE(found) << kParameters[index].name << " " << text;
            EXPECT_EQ(shownAt(index, found->value), text) << kParameters[index].name;
            EXPECT_STREQ(found->text.c_str(), text.c_str());
            EXPECT_FALSE(found->adjusted) << kParameters[index].name << " " << text;
        }
    }
}

TEST(ValueFromTextTest, TheTextsOfValuesAcrossTheRangeGiveValuesWithThoseTexts) {
    // Values between the knob positions too, where the texts have all their digits (Mix's two
    // shares of two digits each are the hard case), and the tiny ones next to 0.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> anywhere(0.0f, 1.0f);
    for (int index = 0; index < 6; ++index) {
        for (int i = 0; i < 5000; ++i) {
            const float v = i < 20 ? static_cast<float>(i) * 1e-7f : anywhere(random);
            const std::string text = shownAt(index, v);
            const auto found =
                parameterValueFromText(index, text.c_str(), kProgram0, kProgram0SyncNote);
            ASSERT_TRUE(found) << kParameters[index].name << " " << text;
            ASSERT_EQ(shownAt(index, found->value), text) << kParameters[index].name << " " << v;
            ASSERT_FALSE(found->adjusted) << text;
        }
    }
}

TEST(ValueFromTextTest, WorkedValueTextsGiveValuesWithTheSameText) {
    // The value texts that the plug-in's documentation works out, including the tiny ones.
    struct Case {
        int index;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.1 ms"},    {0, "0.158 ms"},  {0, "1 ms"},      {0, "3.98 ms"}, {0, "10 ms"},
        {1, "0.05 Hz"},   {1, "0.0849 Hz"}, {1, "0.707 Hz"},  {1, "1.2 Hz"},  {1, "10 Hz"},
        {2, "0 %"},       {2, "5E-5 %"},    {2, "33.3 %"},    {2, "100 %"},   {3, "-100 %"},
        {3, "-70 %"},     {3, "0 %"},       {3, "2.38E-5 %"}, {3, "70 %"},    {3, "-0.000119 %"},
        {4, "2:0"},       {4, "1.3:0.66"},  {4, "1:1"},       {4, "0.6:1.4"}, {4, "0:2"},
        {5, "-24 dB"},    {5, "-23 dB"},    {5, "-9 dB"},     {5, "-8.7 dB"}, {5, "-0.3 dB"},
        {5, "3.6E-7 dB"}, {5, "6 dB"},      {5, "0.3 dB"},
    };
    for (const Case& c : cases) {
        const auto found = parameterValueFromText(c.index, c.text, kProgram0, kProgram0SyncNote);
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(shownAt(c.index, found->value), c.text);
        EXPECT_FALSE(found->adjusted) << c.text;
    }
}

TEST(ValueFromTextTest, UnitsSeparatorsSignsAndCase) {
    struct Case {
        int index;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {0, "2.5ms", "2.5 ms"},
        {0, "2,5 ms", "2.5 ms"},
        {0, "2.503 ms", "2.5 ms"},  // three digits are shown
        {0, "2.51", "2.51 ms"},
        {0, "  1 MS ", "1 ms"},
        {0, "1.000 ms", "1 ms"},
        {1, "0,707hz", "0.707 Hz"},
        {2, "50", "50 %"},
        {2, "50%", "50 %"},
        {3, "-40%", "-40 %"},
        {3, "+70 %", "70 %"},
        {3,
         "\xe2\x88\x92"
         "70 %",
         "-70 %"},  // the panel's own minus sign
        {4, "1,3:0,66", "1.3:0.66"},
        {4, " 0.6 : 1.4 ", "0.6:1.4"},
        {5, "-9", "-9 dB"},
        {5, "-9DB", "-9 dB"},
        {5, "+6 dB", "6 dB"},
        {5, "-2.4e1 dB", "-24 dB"},
    };
    for (const Case& c : cases) {
        const auto found = parameterValueFromText(c.index, c.text, kProgram0, kProgram0SyncNote);
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(shownAt(c.index, found->value), c.shown) << c.text;
        EXPECT_STREQ(found->text.c_str(), c.shown) << c.text;
    }
    // Equal numbers are not adjusted however they are written; other numbers are.
    EXPECT_FALSE(parameterValueFromText(0, "1.000 ms", kProgram0, kProgram0SyncNote)->adjusted);
    EXPECT_FALSE(parameterValueFromText(0, "2.5ms", kProgram0, kProgram0SyncNote)->adjusted);
    EXPECT_TRUE(parameterValueFromText(0, "2.503 ms", kProgram0, kProgram0SyncNote)->adjusted);
}

TEST(ValueFromTextTest, OutOfRangeGivesTheEndAndSaysSo) {
    struct Case {
        int index;
        const char* text;
        float value;
        const char* shown;
    };
    const Case cases[] = {
        {0, "25 ms", 1.0f, "10 ms"},  {0, "0.01 ms", 0.0f, "0.1 ms"}, {0, "0 ms", 0.0f, "0.1 ms"},
        {0, "-3 ms", 0.0f, "0.1 ms"}, {1, "50 Hz", 1.0f, "10 Hz"},    {1, "0 Hz", 0.0f, "0.05 Hz"},
        {2, "150 %", 1.0f, "100 %"},  {2, "-5 %", 0.0f, "0 %"},       {3, "-250 %", 0.0f, "-100 %"},
        {3, "101 %", 1.0f, "100 %"},  {5, "12 dB", 1.0f, "6 dB"},     {5, "-60 dB", 0.0f, "-24 dB"},
        {4, "1:3", 0.75f, "0.5:1.5"},  // shares that do not add up to 2: their ratio
    };
    for (const Case& c : cases) {
        const auto found = parameterValueFromText(c.index, c.text, kProgram0, kProgram0SyncNote);
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(found->value, c.value) << c.text;
        EXPECT_STREQ(found->text.c_str(), c.shown) << c.text;
        EXPECT_TRUE(found->adjusted) << c.text;
    }
    // Between two texts: 0 dB lies between the single floats nearest to 0.8.
    const auto level = parameterValueFromText(kParamLevel, "0 dB", kProgram0, kProgram0SyncNote);
    ASSERT_TRUE(level);
    EXPECT_TRUE(level->adjusted);
    EXPECT_NEAR(level->value, 0.8f, 1e-7f);
}

TEST(ValueFromTextTest, NoteValuesFollowTheTempoAndSwitchesTakeOnAndOff) {
    struct Case {
        const char* text;
        float value;
        const char* shown;
        bool adjusted;
    };
    // At 120 beats per minute the nine note values are 1/64 to 16/4, one per eighth.
    const Case at120[] = {
        {"1/64", 0.0f, "1/64", false},     {"1/32", 0.125f, "1/32", false},
        {"1/8", 0.375f, "1/8", false},     {"1/4", 0.5f, "1/4", false},
        {"4/4", 0.75f, "4/4", false},      {"16/4", 1.0f, "16/4", false},
        {" 1 / 2 ", 0.625f, "1/2", false}, {"1/1", 0.75f, "4/4", false},  // one cycle a beat
        {"1/6", 0.375f, "1/8", true},      {"1/128", 0.0f, "1/64", true},
        {"64/4", 1.0f, "16/4", true},
    };
    for (const Case& c : at120) {
        const auto found = parameterValueFromText(kParamRate, c.text, kProgram0, kProgram0SyncNote);
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(found->value, c.value) << c.text;
        EXPECT_STREQ(found->text.c_str(), c.shown) << c.text;
        EXPECT_EQ(found->adjusted, c.adjusted) << c.text;
    }
    // At 60 beats per minute the same knob gives twice the cycles per beat (sync rate 128 at
    // Rate 0.6): 1/4 is one eighth lower.
    EXPECT_EQ(syncNoteLengthAt(0.6f, 60.0), 128);
    EXPECT_EQ(syncNoteLengthAt(0.6f, 120.0), 64);
    EXPECT_EQ(syncNoteLengthAt(0.0f, 120.0), 2);
    EXPECT_EQ(parameterValueFromText(kParamRate, "1/4", kProgram0, 128)->value, 0.375f);
    // With no sync rate known yet, the tempos from 96 to 191 beats per minute are assumed.
    EXPECT_EQ(parameterValueFromText(kParamRate, "1/4", kProgram0, 0)->value, 0.5f);
    // A rate in hertz sets the free rate, whatever Sync. holds.
    const auto hz = parameterValueFromText(kParamRate, "0.3 Hz", kProgram0, kProgram0SyncNote);
    ASSERT_TRUE(hz);
    EXPECT_EQ(shownAt(kParamRate, hz->value), "0.3 Hz");

    for (int index : {kParamSpread, kParamSync}) {
        EXPECT_EQ(parameterValueFromText(index, "on", kProgram0, kProgram0SyncNote)->value, 1.0f);
        EXPECT_EQ(parameterValueFromText(index, "OFF", kProgram0, kProgram0SyncNote)->value, 0.0f);
        EXPECT_STREQ(
            parameterValueFromText(index, " On ", kProgram0, kProgram0SyncNote)->text.c_str(),
            "on");
    }
}

TEST(ValueFromTextTest, JunkNamesNoValue) {
    struct Case {
        int index;
        const char* text;
    };
    const Case cases[] = {
        {0, ""},         {0, "   "},  {0, "ms"},    {0, "2.5 Hz"},  {0, "2.5 msec"}, {0, "2..5"},
        {0, "2.5.1 ms"}, {0, "fast"}, {0, "nan"},   {0, "inf ms"},  {0, "1e999 ms"}, {1, "1/0"},
        {1, "0/4"},      {1, "-1/4"}, {1, "1/4/4"}, {1, "quarter"}, {2, "50 dB"},    {3, "%"},
        {4, "1"},        {4, "1:"},   {4, ":1"},    {4, "0:0"},     {4, "-1:3"},     {4, "1:1:1"},
        {5, "-9 dBFS"},  {6, "yes"},  {6, "1"},     {7, "onn"},     {7, ""},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parameterValueFromText(c.index, c.text, kProgram0, kProgram0SyncNote))
            << kParameters[c.index].name << " \"" << c.text << "\"";
    EXPECT_FALSE(parameterValueFromText(8, "1", kProgram0, kProgram0SyncNote));
    EXPECT_FALSE(parameterValueFromText(-1, "1", kProgram0, kProgram0SyncNote));
    EXPECT_FALSE(parameterValueFromText(0, nullptr, kProgram0, kProgram0SyncNote));
}

}  // namespace
}  // namespace veltrim

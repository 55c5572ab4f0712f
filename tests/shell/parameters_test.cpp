// SPDX-License-Identifier: MIT
// Proves the parameter set as a host reaches it through the record's entry points and the
// dispatcher: values clamped to [0, 1] and written into the current program, indices outside
// 0..7 ignored or read as the nearest end, the names, the unit label, and every value text,
// Rate's tempo-sync text included.
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/shell/shell_host.h"

namespace veltrim::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class ParameterTest : public ShellTest {
  protected:
    // The eight values of every program, read as a host reads them: select, then getParameter.
    // Selecting the current program again leaves everything as it is.
    std::vector<std::array<float, 8>> allPrograms() {
        const int current = plugin->getProgram();
        std::vector<std::array<float, 8>> values(16);
        for (int p = 0; p < 16; ++p) {
            plugin->setProgram(p);
            for (int i = 0; i < 8; ++i) values[p][i] = plugin->getParameter(i);
        }
        plugin->setProgram(current);
        return values;
    }
};

TEST_F(ParameterTest, ValuesAreClampedToTheUnitRange) {
    struct Case {
        float given;
        float stored;
    };
    const Case cases[] = {
        {1.5f, 1.0f}, {-0.25f, 0.0f},     {kNaN, 0.0f},     {-kNaN, 0.0f},
        {kInf, 1.0f}, {-kInf, 0.0f},      {1.0f, 1.0f},     {0.0f, 0.0f},
        {0.7f, 0.7f}, {1.0000001f, 1.0f}, {1e-45f, 1e-45f},  // the smallest denormal is in range
                                                             // and kept
    };
    for (const Case& c : cases) {
        plugin->setParameter(2, c.given);
        EXPECT_EQ(plugin->getParameter(2), c.stored) << "given " << c.given;
        // The clamped value is what the current program keeps.
        plugin->setProgram(1);
        plugin->setProgram(0);
        EXPECT_EQ(plugin->getParameter(2), c.stored) << "given " << c.given;
    }
}

TEST_F(ParameterTest, IndicesOutsideTheSetChangeNothing) {
    plugin->setProgram(1);  // neighbours on both sides
    const auto before = allPrograms();
    for (int index : {8, 9, -1, 1000, INT_MAX, INT_MIN}) {
        plugin->setParameter(index, 0.123f);
        EXPECT_EQ(plugin->getProgram(), 1);
        EXPECT_EQ(allPrograms(), before) << "index " << index;
    }
}

TEST_F(ParameterTest, AValueGoesIntoTheCurrentProgramOnly) {
    plugin->setProgram(5);
    plugin->setParameter(3, 0.7f);
    EXPECT_EQ(plugin->getParameter(3), 0.699999988079071044921875f);

    const auto programs = allPrograms();
    for (int p = 0; p < 16; ++p)
        for (int i = 0; i < 8; ++i) {
            const float expected = p == 5 && i == 3 ? 0.7f : kFactoryPrograms[p].values[i];
            EXPECT_EQ(programs[p][i], expected) << "program " << p << " parameter " << i;
        }
    EXPECT_EQ(plugin->getProgram(), 5);
}

TEST_F(ParameterTest, ReadingPastTheEndsGivesTheEndValues) {
    // Distinct values, so that each read shows which parameter it came from.
    for (int i = 0; i < 8; ++i) plugin->setParameter(i, 0.0625f * static_cast<float>(i + 1));
    for (int index : {8, 9, 1000, INT_MAX}) EXPECT_EQ(plugin->getParameter(index), 0.5f) << index;
    // Below the first index reads the first parameter.
    for (int index : {-1, INT_MIN}) EXPECT_EQ(plugin->getParameter(index), 0.0625f) << index;
}

TEST_F(ParameterTest, Names) {
    struct Case {
        int index;
        const char* name;
    };
    const Case cases[] = {
        {0, "Delay"}, {1, "Rate"},  {2, "Depth"},    {3, "Feedback"},
        {4, "Mix"},   {5, "Level"}, {6, "Spread"},   {7, "Sync."},
        {8, "Sync."}, {9, "Sync."}, {1000, "Sync."}, {INT_MAX, "Sync."},
    };
    for (const Case& c : cases) {
        const TextResult result = textOpcode(vst2::effGetParamName, c.index);
        EXPECT_EQ(result.answer, 0);
        EXPECT_EQ(result.text, c.name) << "index " << c.index;
    }
    for (int index : {-1, INT_MIN}) {
        const TextResult result = textOpcode(vst2::effGetParamName, index);
        EXPECT_EQ(result.answer, 0);
        EXPECT_TRUE(result.untouched) << "index " << index << " wrote \"" << result.text << '"';
    }
}

TEST_F(ParameterTest, TheUnitLabelIsPercentForEveryIndex) {
    for (int index : {0, 1, 5, 6, 7, 8, 12, -1, INT_MIN, INT_MAX}) {
        const TextResult result = textOpcode(vst2::effGetParamLabel, index);
        EXPECT_EQ(result.answer, 0);
        EXPECT_EQ(result.text, "%") << "index " << index;
    }
}

TEST_F(ParameterTest, SwitchesAndNegativeIndicesHaveNoValueText) {
    for (int index : {6, 7, 8, 1000, INT_MAX, -1, INT_MIN}) {
        const TextResult result = textOpcode(vst2::effGetParamDisplay, index);
        EXPECT_EQ(result.answer, 0);
        EXPECT_TRUE(result.untouched) << "index " << index << " wrote \"" << result.text << '"';
    }
}

// Each value is the single float nearest to the decimal; Sync. is off for Rate.
struct ValueText {
    int index;
    float value;
    const char* text;
};

const ValueText kValueTexts[] = {
    {0, 0.0f, "0.1 ms"},    {0, 0.1f, "0.158 ms"},
    {0, 0.5f, "1 ms"},      {0, 0.8f, "3.98 ms"},
    {0, 1.0f, "10 ms"},     {1, 0.0f, "0.05 Hz"},
    {1, 0.1f, "0.0849 Hz"}, {1, 0.5f, "0.707 Hz"},
    {1, 0.6f, "1.2 Hz"},    {1, 1.0f, "10 Hz"},
    {2, 0.0f, "0 %"},       {2, 0.0000005f, "5E-5 %"},
    {2, 0.333f, "33.3 %"},  {2, 1.0f, "100 %"},
    {3, 0.0f, "-100 %"},    {3, 0.15f, "-70 %"},
    {3, 0.5f, "0 %"},       {3, 0.5000001f, "2.38E-5 %"},
    {3, 0.85f, "70 %"},     {3, 0.4999994f, "-0.000119 %"},  // the longest value text
    {4, 0.0f, "2:0"},       {4, 0.33f, "1.3:0.66"},
    {4, 0.5f, "1:1"},       {4, 0.7f, "0.6:1.4"},  // the dry share first
    {4, 1.0f, "0:2"},       {5, 0.0f, "-24 dB"},
    {5, 0.05f, "-23 dB"},  // -22.5: the half goes away from zero
    {5, 0.5f, "-9 dB"},     {5, 0.51f, "-8.7 dB"},
    {5, 0.79f, "-0.3 dB"},  {5, 0.8f, "3.6E-7 dB"},  // 30 x 0.800000011920929 - 24, not 0
    {5, 0.81f, "0.3 dB"},   {5, 1.0f, "6 dB"},
};

TEST_F(ParameterTest, ValueTexts) {
    plugin->setParameter(7, 0.0f);
    for (const ValueText& row : kValueTexts) {
        plugin->setParameter(row.index, row.value);
        const TextResult result = textOpcode(vst2::effGetParamDisplay, row.index);
        EXPECT_EQ(result.answer, 0);
        EXPECT_EQ(result.text, row.text) << "parameter " << row.index << " at " << row.value;
    }
}

TEST_F(ParameterTest, RateShowsTheFreeTextWhileSyncIsAtOneHalf) {
    plugin->setParameter(1, 0.5f);
    plugin->setParameter(7, 0.5f);
    EXPECT_EQ(plugin->parameterDisplay(1), "0.707 Hz");
}

TEST_F(ParameterTest, RateShowsTheSyncRateOfTheLatestBlock) {
    // 120 beats per minute at 44,100 Hz: sync rate 2^n x 2 for n, the nearest integer to 8 Rate.
    struct Case {
        float rate;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "1/64"}, {0.25f, "1/16"}, {0.5f, "1/4"}, {0.75f, "4/4"}, {1.0f, "16/4"},
    };
    plugin->setSampleRate(44100.0f);
    plugin->setTransport(120.0, 0.0, true);
    plugin->setParameter(7, 0.51f);
    std::vector<float> in(64, 0.0f), outL(64), outR(64);
    for (const Case& c : cases) {
        plugin->setParameter(1, c.rate);
        plugin->processReplacing(in.data(), in.data(), outL.data(), outR.data(), 64);
        EXPECT_EQ(plugin->parameterDisplay(1), c.text) << "Rate " << c.rate;
    }
    // The sync text follows Sync. at once; the free text comes back with Sync. off.
    plugin->setParameter(1, 0.5f);
    plugin->processReplacing(in.data(), in.data(), outL.data(), outR.data(), 64);
    EXPECT_EQ(plugin->parameterDisplay(1), "1/4");
    plugin->setParameter(7, 0.0f);
    EXPECT_EQ(plugin->parameterDisplay(1), "0.707 Hz");
}

TEST_F(ParameterTest, RateShowsZeroQuartersBeforeAnySyncBlockAndAfterAReset) {
    // Program 0 has Sync. on; no block has run yet.
    ASSERT_GT(plugin->getParameter(7), 0.5f);
    EXPECT_EQ(plugin->parameterDisplay(1), "0/4");

    plugin->setTransport(120.0, 0.0, true);
    plugin->setParameter(1, 0.5f);
    std::vector<float> in(64, 0.0f), outL(64), outR(64);
    plugin->processReplacing(in.data(), in.data(), outL.data(), outR.data(), 64);
    EXPECT_EQ(plugin->parameterDisplay(1), "1/4");
    plugin->mainsChanged(false);  // the engine reset clears the sync rate
    EXPECT_EQ(plugin->parameterDisplay(1), "0/4");
}

TEST_F(ParameterTest, TextsFollowProgramSelection) {
    plugin->setProgram(9);  // Waving String Pad, Sync. on
    EXPECT_EQ(plugin->parameterDisplay(0), "1 ms");
    EXPECT_EQ(plugin->parameterDisplay(3), "-90 %");
    EXPECT_EQ(plugin->parameterDisplay(5), "3.6E-7 dB");
    plugin->setProgram(7);  // Electric Guitar #8, Sync. off
    EXPECT_EQ(plugin->parameterDisplay(1), "10 Hz");
    EXPECT_EQ(plugin->parameterDisplay(4), "0:2");
    EXPECT_EQ(plugin->parameterDisplay(5), "-3 dB");
}

}  // namespace
}  // namespace veltrim::test

// SPDX-License-Identifier: MIT
// Proves the core's own rules that every format relies on: the clamp of host values, the
// programs' names as hosts read them, and the tail that the formats report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "plugin/parameters.h"
#include "plugin/plugin_core.h"

namespace veltrim {
namespace {

TEST(Clamp, KeepsValuesFromZeroToOneAndPinsTheRest) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float in, out;
    } cases[] = {
        {0.0f, 0.0f},
        {1.0f, 1.0f},
        {0.3f, 0.3f},
        {1e-45f, 1e-45f},  // the smallest
                           // subnormal stays
        {1.0000001f, 1.0f},
        {-1e-45f, 0.0f},
        {-2.0f, 0.0f},
        {kInf, 1.0f},
        {-kInf, 0.0f},
        {std::nanf(""), 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clampParameter(c.in), c.out) << c.in;
        PluginCore core;
        ASSERT_TRUE(core.setParameter(kParamMix, c.in));
        EXPECT_EQ(core.parameter(kParamMix), c.out) << c.in;
        EXPECT_EQ(core.program(0).values[kParamMix].load(), c.out) << "the program keeps it too";
    }
}

TEST(Clamp, IndicesOutsideTheParametersStoreNothing) {
    PluginCore core;
    const std::vector<std::uint8_t> before = core.saveState();
    for (int index : {-1, int{kNumParams}, 1000}) EXPECT_FALSE(core.setParameter(index, 0.5f));
    EXPECT_EQ(core.saveState(), before);
}

TEST(ProgramTexts, FactoryNamesAndRenamesFitTheHostsBuffers) {
    PluginCore core;
    char name[kProgramNameCapacity];
    const char* expected[] = {"Electric Guitar #1", "Electric Guitar #9", "Waving String Pad",
                              "Spacy Cymbal",       "Bucket on Head",     "Your Sound Here"};
    const int programs[] = {0, 8, 9, 10, 11, 15};
    for (int k = 0; k < 6; ++k) {
        core.program(programs[k]).copyName(name);
        EXPECT_STREQ(name, expected[k]);
    }
    const struct {
        const char* given;
        const char* kept;
    } renames[] = {
        {"", ""},
        {"Twenty-three characters", "Twenty-three characters"},
        {"Twenty-four characters!!", "Twenty-four characters!"},
        {"A name far longer than any host buffer holds", "A name far longer than "},
    };
    for (const auto& r : renames) {
        core.program(2).setName(r.given);
        core.program(2).copyName(name);
        EXPECT_STREQ(name, r.kept);
    }
}

TEST(ProgramTexts, ValueTextsFollowTheSelectedProgram) {
    PluginCore core;
    core.selectProgram(11);  // "Bucket on Head": Depth 0, Feedback 0.95, Mix 1
    EXPECT_STREQ(core.displayText(kParamDepth).c_str(), "0 %");
    core.selectProgram(9);  // "Waving String Pad": Depth 1
    EXPECT_STREQ(core.displayText(kParamDepth).c_str(), "100 %");
    EXPECT_TRUE(core.displayText(kParamSpread).empty());
}

TEST(Tail, GrowsWithFeedbackAndDelayAndStaysFinite) {
    PluginCore core;
    auto tailAt = [&core](float delay, float depth, float feedback) {
        core.setParameter(kParamDelay, delay);
        core.setParameter(kParamDepth, depth);
        core.setParameter(kParamFeedback, feedback);
        return core.tailSeconds();
    };
    // No feedback: one pass through the longest delay, 10 ms x 2 at the top, and the filters.
    EXPECT_NEAR(tailAt(1.0f, 1.0f, 0.5f), 0.02 + 0.05, 1e-9);
    EXPECT_NEAR(tailAt(0.0f, 0.0f, 0.5f), 0.0001 + 0.05, 1e-9);
    const double strongest = tailAt(1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(strongest));
    // 0.95 per pass falls by 120 dB in 270 passes of 20 ms.
    EXPECT_NEAR(strongest, 0.02 * 271 + 0.05, 1e-9);
    EXPECT_EQ(tailAt(1.0f, 1.0f, 0.0f), strongest) << "inverted feedback rings as long";
    EXPECT_LT(tailAt(1.0f, 1.0f, 0.75f), strongest);
    EXPECT_GT(tailAt(1.0f, 1.0f, 0.75f), tailAt(0.5f, 1.0f, 0.75f));
}

}  // namespace
}  // namespace veltrim

namespace veltrim {
namespace {

// The Rate texts of values other than the live one name the note they would run at, at the
// tempo the engine last synced to: a tempo the engine refuses (above 999) leaves it unsynced.
TEST(SyncTexts, FollowTheTempoTheEngineLastSyncedTo) {
    PluginCore core;
    core.setParameter(kParamSync, 1.0f);
    const float other = 0.25f;  // another Rate value than the live one
    EXPECT_EQ(core.syncNoteLengthFor(other), core.syncNoteLength()) << "before any synced block";
    float in[8] = {}, outL[8], outR[8];
    const TransportInfo refused{1e6, 0.0};
    core.processBlock(&refused, in, in, outL, outR, 8, false);
    EXPECT_EQ(core.syncNoteLengthFor(other), core.syncNoteLength()) << "a refused tempo";
    const TransportInfo at90{90.0, 0.0};
    core.processBlock(&at90, in, in, outL, outR, 8, false);
    EXPECT_EQ(core.syncNoteLengthFor(other), syncNoteLengthAt(other, 90.0));
    EXPECT_NE(core.syncNoteLengthFor(other), core.syncNoteLength());
    core.processBlock(&refused, in, in, outL, outR, 8, false);
    EXPECT_EQ(core.syncNoteLengthFor(other), syncNoteLengthAt(other, 90.0))
        << "the last tempo it synced to";
}

TEST(ProgramTexts, AProgramIsNamedByItsNameOrItsNumber) {
    PluginCore core;
    const struct {
        const char* text;
        int program;
    } cases[] = {{"Waving String Pad", 9},
                 {"Your Sound Here", 12},
                 {"0", 0},
                 {"15", 15},
                 {"16", -1},
                 {"-1", -1},
                 {"3.0", -1},
                 {"", -1},
                 {"waving string pad", -1}};
    for (const auto& c : cases) EXPECT_EQ(core.programFromText(c.text), c.program) << c.text;
    EXPECT_EQ(core.programFromText(nullptr), -1);
    core.program(4).setName("12");
    EXPECT_EQ(core.programFromText("12"), 4) << "a name comes before a number";
}

}  // namespace
}  // namespace veltrim

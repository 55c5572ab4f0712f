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

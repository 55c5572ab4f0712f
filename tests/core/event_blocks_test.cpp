// SPDX-License-Identifier: MIT
// Proves the format kit's sample-accurate changes: a block with changes at offsets sounds
// exactly like the same audio sent as separate blocks with the values set between them (what a
// VST 2 host does), whatever order and range the host gave the offsets in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kit/event_blocks.h"
#include "plugin/plugin_core.h"
#include "tests/core/case_name.h"

namespace veltrim {
namespace {

// A deterministic, bright stereo input.
std::vector<float> input(int frames, int channel) {
    std::vector<float> signal(static_cast<std::size_t>(frames));
    // The channel shifts the seed, so left and right differ and a swap of the two would show in
    // the output.
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(channel);
    for (float& s : signal) {
        seed = seed * 1664525u + 1013904223u;
        // Read as signed and halved, the samples lie between -0.5 and 0.5: a seed of 0x80000000
        // becomes -2147483648 / 2147483648 * 0.5 = -0.5.
        s = static_cast<float>(static_cast<std::int32_t>(seed) / 2147483648.0 * 0.5);
    }
    return signal;
}

// A stretch of the block, in frames. The pieces of one case must follow each other without a gap
// from frame 0 to the end, since frames outside them stay zero in the reference. The offsets in
// `before` are not read, so the tables leave them at 0.
struct Piece {
    std::int32_t start, length;
    std::vector<ParamChange> before;  // applied before the piece
};

struct Case {
    const char* what;
    std::int32_t frames;
    HostTime time;
    std::vector<ParamChange> changes;  // as the host gives them
    std::vector<Piece> pieces;         // what a VST 2 host would send for the same audio
};

// The two differ in the playing flag alone, so the synced cases show whether the position moves on
// between pieces.
const HostTime kStopped{true, 90.0, 44100.0, false};
const HostTime kPlaying{true, 90.0, 44100.0, true};

std::vector<Case> cases() {
    // The pieces are the expected cuts, worked out by hand. With changes given at 50, 10 and 50 in
    // 96 frames, the cuts fall at 10 and 50, and both Feedback values go before the last piece in
    // the order given, so 0.1 stands. In a block of 32 frames, offset -5 counts as 0 and 900 as
    // 31.
    return {
        {"no changes", 64, {}, {}, {{0, 64, {}}}},
        {"one change inside",
         64,
         {},
         {{20, kParamDelay, 0.1}},
         {{0, 20, {}}, {20, 44, {{0, kParamDelay, 0.1}}}}},
        {"changes at the start and the last frame",
         64,
         {},
         {{0, kParamDepth, 1.0}, {63, kParamMix, 0.0}},
         {{0, 63, {{0, kParamDepth, 1.0}}}, {63, 1, {{0, kParamMix, 0.0}}}}},
        {"out of order, two at one offset",
         96,
         {},
         {{50, kParamFeedback, 0.9}, {10, kParamRate, 1.0}, {50, kParamFeedback, 0.1}},
         {{0, 10, {}},
          {10, 40, {{0, kParamRate, 1.0}}},
          {50, 46, {{0, kParamFeedback, 0.9}, {0, kParamFeedback, 0.1}}}}},
        {"offsets before and past the block",
         32,
         {},
         {{-5, kParamLevel, 0.2}, {900, kParamLevel, 1.0}},
         {{0, 31, {{0, kParamLevel, 0.2}}}, {31, 1, {{0, kParamLevel, 1.0}}}}},
        {"a program change",
         48,
         {},
         {{16, kProgramParamId, 9.0}},
         {{0, 16, {}}, {16, 32, {{0, kProgramParamId, 9.0}}}}},
        {"a program out of range changes nothing",
         48,
         {},
         {{16, kProgramParamId, 16.0},
          {20, kProgramParamId, -1.0},
          {24, kProgramParamId, std::nan("")}},
         {{0, 48, {}}}},
        {"synced while playing: the position runs through the pieces",
         128,
         kPlaying,
         {{0, kParamSync, 1.0}, {40, kParamRate, 0.75}},
         {{0, 40, {{0, kParamSync, 1.0}}}, {40, 88, {{0, kParamRate, 0.75}}}}},
        {"synced while stopped: the position stands",
         128,
         kStopped,
         {{0, kParamSync, 1.0}, {40, kParamRate, 0.25}},
         {{0, 40, {{0, kParamSync, 1.0}}}, {40, 88, {{0, kParamRate, 0.25}}}}},
    };
}

class EventBlocks : public testing::TestWithParam<Case> {};

// Runs one core through processWithChanges() and a second through plain processBlock() calls, one
// for each expected piece, then compares sound and state.
TEST_P(EventBlocks, SoundLikeTheSamePiecesAsBlocks) {
    const Case& c = GetParam();
    const std::vector<float> inL = input(c.frames, 0), inR = input(c.frames, 1);
    PluginCore split, pieces;
    split.reset(44100.0);
    pieces.reset(44100.0);
    // The noise is seeded from the clock in every instance; these two must hear the same.
    split.seedNoiseForTesting(77);
    pieces.seedNoiseForTesting(77);

    std::vector<float> outL(inL.size()), outR(inR.size());
    // sortChanges() works in place and the test parameter is const, so the test sorts a copy.
    std::vector<ParamChange> changes = c.changes;
    sortChanges(changes.data(), changes.size());
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    processWithChanges(split, c.time, in, out, c.frames, changes.data(), changes.size());

    std::vector<float> refL(inL.size()), refR(inR.size());
    for (const Piece& piece : c.pieces) {
        for (const ParamChange& change : piece.before) applyChange(pieces, change.id, change.value);
        // While playing, the position moves with the piece: from 44100, the piece at frame 40
        // starts at 44140. While stopped, both pieces get 44100.
        TransportInfo transport{c.time.tempo,
                                c.time.samplePos + (c.time.playing ? piece.start : 0)};
        pieces.processBlock(c.time.valid ? &transport : nullptr, inL.data() + piece.start,
                            inR.data() + piece.start, refL.data() + piece.start,
                            refR.data() + piece.start, piece.length, false);
    }
    // Compares bits, not values: == would take 0.0 and -0.0 for equal.
    EXPECT_EQ(std::memcmp(outL.data(), refL.data(), outL.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(outR.data(), refR.data(), outR.size() * sizeof(float)), 0);
    // Catches a change that was stored differently yet left no trace in these few frames of sound.
    EXPECT_EQ(split.saveState(), pieces.saveState());
}

INSTANTIATE_TEST_SUITE_P(Cases, EventBlocks, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             // GoogleTest needs a distinct name for each case of a suite, so two
                             // descriptions must not differ in punctuation alone: a colon and a
                             // space both become underscores.
                             return caseName(info.param.what);
                         });

// With no frames the buffers may be null, but the changes still take effect in offset order: Mix
// at -2, Delay at 0, then program 3 at 300.
TEST(EventBlocksEdges, AnEmptyBlockAppliesEveryChange) {
    PluginCore core;
    ParamChange changes[] = {
        {0, kParamDelay, 0.25}, {300, kProgramParamId, 3.0}, {-2, kParamMix, 0.75}};
    sortChanges(changes, 3);
    processWithChanges(core, {}, nullptr, nullptr, 0, changes, 3);
    EXPECT_EQ(core.currentProgram(), 3);
    EXPECT_EQ(core.parameter(kParamMix), core.program(3).values[kParamMix].load());
    // Delay was set before the switch, so program 0 holds it. Had the program change come first,
    // it would have gone to program 3.
    EXPECT_EQ(core.program(0).values[kParamDelay].load(), 0.25f);
}

// The frame where the last program change that selected a program took effect, for the formats
// that tell their host of the eight values it set.
TEST(EventBlocksEdges, TheFrameOfTheLastProgramSelectedIsAnswered) {
    // Hides the outer Case inside this test. `at` is the expected answer, with -1 for a block in
    // which no program was selected.
    struct Case {
        const char* what;
        std::vector<ParamChange> changes;
        std::int32_t frames, at;
    };
    // Program -1 at frame 12 is refused, so that answer stays at 9. With no frames the answer is
    // 0, not -1, because the program was still selected. The lists are already in offset order, so
    // they go in unsorted.
    const Case cases[] = {
        {"none", {{4, kParamDelay, 0.5}}, 64, -1},
        {"no program", {{4, kProgramParamId, 16.0}}, 64, -1},
        {"the last that selects",
         {{4, kProgramParamId, 2.0}, {9, kProgramParamId, 5.0}, {12, kProgramParamId, -1.0}},
         64,
         9},
        {"past the end: the last frame", {{90, kProgramParamId, 1.0}}, 64, 63},
        {"no frames", {{7, kProgramParamId, 1.0}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginCore core;
        std::vector<float> inL(64), inR(64), outL(64), outR(64);
        const float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        EXPECT_EQ(
            processWithChanges(core, {}, in, out, c.frames, c.changes.data(), c.changes.size()),
            c.at);
    }
}

// The ids serve only as marks here: offsets 5, 2, 5, 0, 2 with ids 1 to 5 sort to id 4, then 2 and
// 5, then 1 and 3. If equal offsets could swap, the value given last for a parameter might no
// longer win.
TEST(EventBlocksEdges, SortingKeepsTheOrderWithinAnOffset) {
    ParamChange changes[] = {{5, 1, 0.1}, {2, 2, 0.2}, {5, 3, 0.3}, {0, 4, 0.4}, {2, 5, 0.5}};
    sortChanges(changes, 5);
    const std::uint32_t ids[] = {4, 2, 5, 1, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(changes[i].id, ids[i]) << i;
}

TEST(EventBlocksEdges, ValuesAreStoredAsTheNearestFloat) {
    PluginCore core;
    const double value = 0.1;  // not a float
    ASSERT_TRUE(applyChange(core, kParamDepth, value));
    // 0.1f lies just above the double 0.1, so cutting off the extra bits instead of rounding would
    // store the float below it and fail here.
    EXPECT_EQ(core.parameter(kParamDepth), 0.1f);
    EXPECT_FALSE(applyChange(core, kProgramParamId + 1, 0.5));
}

}  // namespace
}  // namespace veltrim

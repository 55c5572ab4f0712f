// SPDX-License-Identifier: MIT
// Proves that the VST 3 edition sounds as the VST 2 edition does: the same input through both
// libraries, loaded side by side, in blocks of 0, 1, 7, 64, 512 and 4096 frames, with parameter
// and program changes at offsets inside the blocks and a ProcessContext with tempo. The VST 2
// edition gets the same pieces: each block split where the VST 3 changes fall, the changes
// applied with setParameter (setProgram) before their piece, and the song position advanced by
// the piece's start while the transport plays. The two differ only through their anti-denormal
// noise (each instance draws its own), which stays below the tolerance the other tests use.
// Also: a block of 0 frames applies its changes, output buffers only are written, and the
// processing path allocates nothing, nor does the restart that Ardour makes on its engine's
// thread.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "tests/support/allocation_counter.h"
#include "tests/vst3/vst3_fixture.h"

using veltrim::test::allocations;
using veltrim::test::countingAllocations;

namespace veltrim::vst3test {
namespace {

// Two renders of the same input by two instances differ only through the anti-denormal noise;
// tests/python/render_checks.py derives this bound.
constexpr float kTolerance = 1e-5f;

struct Change {
    int block;
    std::int32_t offset;
    vst3::ParamID id;
    double value;
};

struct Scenario {
    const char* name;
    int program;
    std::vector<int> blocks;
    std::vector<Change> changes;
    double tempo;  // 0: no ProcessContext
    bool playing;
};

const std::vector<int> kBlockSizes = {0, 1, 7, 64, 512, 4096, 512, 64, 7, 1, 4096};

const Scenario kScenarios[] = {
    {"free-running sweep, no changes", 2, kBlockSizes, {}, 0.0, false},
    {"changes at offsets",
     2,
     kBlockSizes,
     {{1, 0, 0, 0.25},
      {2, 3, 2, 0.75},
      {2, 6, 3, 0.9},
      {3, 0, 4, 0.3},
      {3, 17, 4, 0.7},
      {3, 63, 5, 0.6},
      {4, 100, 1, 0.125},
      {4, 100, 2, 0.5},
      {4, 511, 6, 1.0},
      {5, 1, 3, 0.1},
      {5, 2048, 0, 0.75},
      {5, 4095, 3, 0.5},
      {6, 255, 1, 0.875},
      {7, 32, 5, 1.0},
      {8, 6, 4, 0.0},
      {9, 0, 2, 1.0},
      {10, 3000, 0, 0.0625},
      {10, 3001, 0, 0.5}},
     0.0,
     false},
    {"synced, playing at 120 bpm, with changes",
     0,
     kBlockSizes,
     {{3, 10, 1, 0.25}, {4, 300, 1, 0.875}, {5, 1000, 2, 0.25}, {6, 0, 1, 0.5}},
     120.0,
     true},
    {"synced, playing at 90 bpm", 6, kBlockSizes, {}, 90.0, true},
    {"synced, transport stopped", 0, kBlockSizes, {{4, 200, 1, 0.625}}, 90.0, false},
    {"Sync. switched inside blocks",
     2,
     kBlockSizes,
     {{3, 30, 7, 1.0}, {4, 400, 7, 0.0}, {5, 2000, 7, 1.0}},
     174.0,
     true},
    {"program changes inside blocks",
     0,
     kBlockSizes,
     {{2, 4, 8, 9 / 15.0},
      {4, 256, 8, 11 / 15.0},
      {5, 1024, 8, 3 / 15.0},
      {5, 1024, 1, 0.0},
      {6, 0, 8, 15 / 15.0},
      {10, 4095, 8, 0.0}},
     120.0,
     true},
    {"changes in a block of 0 frames",
     2,
     {64, 0, 64, 0, 512},
     {{1, 0, 3, 0.95}, {1, 0, 4, 1.0}, {3, 0, 8, 10 / 15.0}},
     0.0,
     false},
};

struct Comparison {
    float largest = 0.0f;
    float effect = 0.0f;  // how far the output is from the input
    bool finite = true;
};

Comparison runBoth(Instance& vst3, host::HostedPlugin& vst2, const Scenario& s) {
    Comparison result;
    long position = 0;
    for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        const int frames = s.blocks[b];
        StereoBlock block(frames);
        fillSignal(block, position);
        std::vector<Change> changes;
        for (const Change& c : s.changes)
            if (c.block == static_cast<int>(b)) changes.push_back(c);
        ParameterChanges queues;
        for (const Change& c : changes) queues.add(c.id, c.offset, c.value);
        vst3::ProcessContext context = makeContext(kRate, s.tempo, position, s.playing);
        EXPECT_EQ(vst3.process(block, &queues, s.tempo > 0 ? &context : nullptr), vst3::kResultOk);

        // The VST 2 edition: the same block in pieces cut where the changes fall.
        std::vector<float> outL(frames), outR(frames);
        std::stable_sort(changes.begin(), changes.end(),
                         [](const Change& a, const Change& c) { return a.offset < c.offset; });
        std::size_t next = 0;
        int start = 0;
        while (true) {
            while (next < changes.size() && (frames == 0 || changes[next].offset <= start)) {
                const Change& c = changes[next++];
                if (c.id == kProgramParam)
                    vst2.setProgram(static_cast<int>(std::lround(c.value * 15.0)));
                else
                    vst2.setParameter(static_cast<int>(c.id), static_cast<float>(c.value));
            }
            if (start >= frames) break;
            const int end = next < changes.size() ? changes[next].offset : frames;
            if (s.tempo > 0)
                vst2.setTransport(s.tempo, position + (s.playing ? start : 0), s.playing);
            else
                vst2.setTimeInfo(std::nullopt);
            vst2.processReplacing(block.inL.data() + start, block.inR.data() + start,
                                  outL.data() + start, outR.data() + start, end - start);
            start = end;
        }
        for (int i = 0; i < frames; ++i) {
            result.largest = std::max({result.largest, std::fabs(block.outL[i] - outL[i]),
                                       std::fabs(block.outR[i] - outR[i])});
            result.effect = std::max(result.effect, std::fabs(block.outL[i] - block.inL[i]));
            result.finite =
                result.finite && std::isfinite(block.outL[i]) && std::isfinite(block.outR[i]);
        }
        position += frames;
    }
    return result;
}

using Processing = Vst3Test;

TEST_F(Processing, SameAudioAsTheVst2EditionForTheSameValues) {
    float largest = 0.0f;
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        auto instance = makeInstance();
        auto vst2 = makeVst2();
        ASSERT_TRUE(instance);
        vst2->setProgram(s.program);
        ParameterChanges program;
        program.add(kProgramParam, 0, s.program / 15.0);
        StereoBlock none(0);
        ASSERT_EQ(instance->process(none, &program, nullptr), vst3::kResultOk);
        const Comparison c = runBoth(*instance, *vst2, s);
        std::printf("%-45s largest difference %.3g\n", s.name, c.largest);
        EXPECT_TRUE(c.finite);
        EXPECT_LE(c.largest, kTolerance);
        // The flanger did something, so that agreement means something.
        EXPECT_GT(c.effect, 1e-2f);
        largest = std::max(largest, c.largest);
    }
    std::printf("largest difference to the VST 2 edition over all scenarios: %.3g\n", largest);
}

TEST_F(Processing, ChangesTakeEffectAtTheirOffsetAndNotBefore) {
    // Level 0 (-24 dB) against Level 1 (+6 dB) from frame 300 of a 512-frame block: the output
    // before frame 300 is a block without the change.
    auto changed = makeInstance();
    auto plain = makeInstance();
    ASSERT_TRUE(changed && plain);
    StereoBlock a(512), b(512);
    fillSignal(a, 0);
    fillSignal(b, 0);
    ParameterChanges mix;
    mix.add(4, 0, 1.0);  // effect only, so that Level shows at once
    mix.add(2, 0, 0.0);
    ParameterChanges mixAndLevel;
    mixAndLevel.add(4, 0, 1.0);
    mixAndLevel.add(2, 0, 0.0);
    mixAndLevel.add(5, 300, 1.0);
    ASSERT_EQ(plain->process(a, &mix, nullptr), vst3::kResultOk);
    ASSERT_EQ(changed->process(b, &mixAndLevel, nullptr), vst3::kResultOk);
    float before = 0.0f, after = 0.0f;
    for (int i = 0; i < 300; ++i) before = std::max(before, std::fabs(a.outL[i] - b.outL[i]));
    for (int i = 300; i < 512; ++i) after = std::max(after, std::fabs(a.outL[i] - b.outL[i]));
    EXPECT_LE(before, kTolerance);
    EXPECT_GT(after, 1e-2f);
}

TEST_F(Processing, HostileBlocksAreSurvivedAndLeaveInputsAlone) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    StereoBlock block(256);
    fillSignal(block, 0);
    const std::vector<float> inL = block.inL;
    ASSERT_EQ(instance->process(block, nullptr, nullptr), vst3::kResultOk);
    EXPECT_EQ(block.inL, inL);
    // No buses at all (a parameter flush), and buffers given as null.
    vst3::ProcessData data{};
    data.numSamples = 0;
    EXPECT_EQ(instance->processor()->process(&data), vst3::kResultOk);
    ParameterChanges changes;
    changes.add(0, 0, 0.0);
    data.inputParameterChanges = &changes;
    EXPECT_EQ(instance->processor()->process(&data), vst3::kResultOk);
    EXPECT_EQ(instance->controller()->getParamNormalized(0), 0.0);
    EXPECT_NE(instance->processor()->process(nullptr), vst3::kResultOk);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(Processing, ProcessAllocatesNothing) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance);
    StereoBlock block(512);
    fillSignal(block, 0);
    ParameterChanges changes;
    for (vst3::ParamID id = 0; id <= kProgramParam; ++id) changes.add(id, 10 * id, 0.5);
    changes.add(8, 400, 7 / 15.0);
    vst3::ProcessContext context = makeContext(kRate, 120.0, 0.0, true);
    // Once to warm up, then counted.
    ASSERT_EQ(instance->process(block, &changes, &context), vst3::kResultOk);
    // The counter counts. A direct call of operator new, which a compiler may not leave out as
    // it may a malloc whose memory goes unused.
    allocations = 0;
    countingAllocations = true;
    void* probe = ::operator new(16);
    countingAllocations = false;
    ::operator delete(probe);
    ASSERT_GT(allocations.load(), 0);
    allocations = 0;
    countingAllocations = true;
    for (int i = 0; i < 8; ++i) instance->process(block, &changes, &context);
    // Ardour 7 restarts the processing on its engine's thread when an export starts.
    instance->processor()->setProcessing(0);
    instance->component()->setActive(0);
    instance->component()->setActive(1);
    instance->processor()->setProcessing(1);
    instance->processor()->getLatencySamples();
    instance->process(block, &changes, &context);
    countingAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
}
#endif

}  // namespace
}  // namespace veltrim::vst3test

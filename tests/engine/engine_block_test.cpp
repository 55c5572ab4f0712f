// SPDX-License-Identifier: MIT
// Proves block processing: adding versus replacing, empty blocks, a sample-rate change between
// blocks, that block boundaries do not change the sound, the recovery from a non-finite input
// sample, and that the engine matches a plain model of the design bit for bit on every frame
// path this processor has (SSE2, AVX2 with fused multiply-add, and the latter with the low-pass
// rounded on the bits, whose fallback the decay into subnormal numbers exercises, also in its
// build for processors with AVX-512).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <ostream>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine_rig.h"
#include "reference_flanger.h"

namespace veltrim::test {
namespace {

Stereo testSignal(size_t frames, unsigned seed) {
    Stereo s(frames);
    NoiseGenerator g(seed);
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = static_cast<float>(0.6 * std::sin(0.013 * i) + 0.3 * (g.next() - 0.5));
        s.right[i] = static_cast<float>(0.5 * std::sin(0.021 * i + 1) + 0.3 * (g.next() - 0.5));
    }
    return s;
}

TEST(EngineBlock, AddingSumsIntoWhatTheOutputHeld) {
    EngineRig replacing(kElectricGuitar4), adding(kElectricGuitar4);
    const Stereo in = testSignal(512, 1);
    const Stereo expected = replacing.run(in);
    Stereo out(in.size(), 0.25f);
    adding->updateControls(nullptr);
    adding->processBlock(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 512,
                         true);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out.left[i], 0.25f + expected.left[i]) << i;
        ASSERT_EQ(out.right[i], 0.25f + expected.right[i]) << i;
    }
}

TEST(EngineBlock, EmptyBlockTouchesNoBufferButUpdatesControls) {
    EngineRig rig(kElectricGuitar4);
    rig->updateControls(nullptr);
    const uint32_t phase = rig->lfoPhase();
    rig.set(kParamDelay, 1.0f);
    Stereo in(4, 0.5f), out(4, 0.125f);
    for (int32_t frames : {0, -1, std::numeric_limits<int32_t>::min()}) {
        rig->updateControls(nullptr);
        rig->processBlock(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                          frames, false);
        rig->processBlock(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                          frames, true);
    }
    EXPECT_EQ(out.left, std::vector<float>(4, 0.125f));
    EXPECT_EQ(out.right, std::vector<float>(4, 0.125f));
    EXPECT_EQ(rig->controls().delayOffset, 884u);
    EXPECT_EQ(rig->lfoPhase(), phase);
}

TEST(EngineBlock, RateChangeBetweenBlocksStartsFromSilence) {
    EngineRig rig(kBucketOnHead);
    rig.run(testSignal(1024, 2));
    ASSERT_TRUE(rig->checkSampleRate(48000.0));
    EXPECT_EQ(rig->sampleRate(), 48000.0);
    EXPECT_TRUE(rig->historyIsSilent());
    EXPECT_EQ(rig->lfoPhase(), 0u);
    // The next block sounds like the first block of an engine reset at 48,000 Hz.
    EngineRig fresh(kBucketOnHead, 48000.0);
    rig->seedNoiseForTesting(77);
    fresh->seedNoiseForTesting(77);
    const Stereo in = testSignal(700, 3);
    EXPECT_EQ(rig.run(in).left, fresh.run(in).left);
    EXPECT_FALSE(rig->checkSampleRate(48000.0));
}

TEST(EngineBlock, UnevenBlocksSoundLikeOneLongBlock) {
    for (const Settings& s : {kElectricGuitar4, kElectricGuitar8, kWavingStringPad}) {
        Settings free = s;
        free[kParamSync] = 0.0f;
        EngineRig whole(free), pieces(free);
        const Stereo in = testSignal(9000, 4);
        const Stereo expected = whole.run(in);
        Stereo out(in.size());
        const int32_t sizes[] = {1, 7, 64, 0, 333, 2, 1024, 4096, 5, 31, 4096};
        size_t at = 0;
        for (size_t b = 0; at < in.size(); ++b) {
            const int32_t n = std::min<int32_t>(sizes[b % std::size(sizes)],
                                                static_cast<int32_t>(in.size() - at));
            pieces->updateControls(nullptr);
            pieces->processBlock(in.left.data() + at, in.right.data() + at, out.left.data() + at,
                                 out.right.data() + at, n, false);
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(out.left, expected.left);
        EXPECT_EQ(out.right, expected.right);
    }
}

TEST(EngineBlock, NonFiniteInputIsForgottenAfterItsBlock) {
    for (float poison :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EngineRig rig(kElectricGuitar1);
        rig.run(testSignal(256, 5));
        Stereo bad = testSignal(256, 6);
        bad.left[10] = poison;
        rig.run(bad);
        EXPECT_TRUE(std::isfinite(rig->feedbackL()));
        const ControlValues kept = rig->controls();
        for (int block = 0; block < 8; ++block) {
            const Stereo out = rig.run(testSignal(256, 7 + block));
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                    << block << " " << i;
        }
        EXPECT_EQ(rig->controls().delayOffset, kept.delayOffset);
        EXPECT_EQ(rig->controls().wetGain, kept.wetGain);
    }
}

// A way to run frames, and the kernel variant that runs first on it (null: its own kernels).
struct PathCase {
    frames::Isa isa;
    const char* kernel;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << frames::isaName(c.isa) << (c.kernel != nullptr ? " first " : "")
        << (c.kernel != nullptr ? c.kernel : "");
}

// Every way, and every variant of the kernel table on the way of its instruction set.
std::vector<PathCase> pathCases() {
    std::vector<PathCase> cases;
    for (frames::Isa isa : frames::kIsas) cases.push_back({isa, nullptr});
    for (const frames::KernelVariant& variant : frames::kernelVariants())
        cases.push_back({variant.isa, variant.name});
    return cases;
}

class EngineBlockPath : public testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override {
        if (!frames::isaAvailable(GetParam().isa))
            GTEST_SKIP() << frames::isaName(GetParam().isa)
                         << " is not available on this processor";
    }
    // The engine on the case's path, with the case's kernel first.
    void select(FlangerEngine& engine) const {
        engine.selectIsaForTesting(GetParam().isa);
        ASSERT_EQ(engine.isa(), GetParam().isa);
        if (GetParam().kernel != nullptr)
            engine.preferKernelForTesting(frames::findKernel(GetParam().kernel));
    }
};

void expectSameBits(const Stereo& a, const Stereo& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(a.left[i]), std::bit_cast<uint32_t>(b.left[i])) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(a.right[i]), std::bit_cast<uint32_t>(b.right[i])) << i;
    }
}

// A long run through several programs, rates and transport cases, compared sample for sample
// with the plain model. Parameters change between blocks, Feedback, Spread and Depth included,
// so that the reads come close to the writes at times (Depth near 1) and stay far at others;
// one case starts at an odd write index, next to the end of the line.
TEST_P(EngineBlockPath, MatchesThePlainModelBitForBit) {
    struct Scenario {
        Settings settings;
        double rate;
        bool transport;
        double tempo;
        bool rolling;
        uint16_t firstWrite;
    };
    const Scenario scenarios[] = {
        {kElectricGuitar1, 44100, true, 120, true, 0},
        {kElectricGuitar1, 44100, false, 0, false, 0},
        {kElectricGuitar4, 48000, false, 0, false, 0},
        {kElectricGuitar8, 96000, false, 0, false, 0},
        {kWavingStringPad, 44100, true, 87.5, false, 0},
        {kBucketOnHead, 22050, false, 0, false, 0},
        {kYourSoundHere, 192000, true, 174, true, 0},
        {kElectricGuitar1, 44100, true, 0, true, 0},
        {kElectricGuitar4, 44100, false, 0, false, 65533},
    };
    const int32_t sizes[] = {256, 1, 37, 512, 4096, 3, 128, 1000};
    unsigned seed = 100;
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(testing::Message() << sc.rate << " Hz, tempo " << sc.tempo);
        EngineRig rig(sc.settings, sc.rate);
        select(rig.engine());
        rig->seedNoiseForTesting(seed);
        rig->setWriteIndexForTesting(sc.firstWrite);
        ReferenceFlanger model;
        model.params = sc.settings;
        model.suspend(sc.rate);
        model.noise.seed(seed);
        model.writeIndex = sc.firstWrite;
        ++seed;
        double position = 0;
        const Stereo in = testSignal(20000, seed);
        Stereo a(in.size()), b(in.size());
        size_t at = 0;
        for (size_t blk = 0; at < in.size(); ++blk) {
            const int32_t n = std::min<int32_t>(sizes[blk % std::size(sizes)],
                                                static_cast<int32_t>(in.size() - at));
            if (blk % 5 == 4) {  // move Feedback and Spread (read per sample) and Depth
                const float fb = static_cast<float>((blk * 37 % 100) / 100.0);
                const float spread = static_cast<float>((blk * 11 % 5) / 4.0);
                const float depth = static_cast<float>((blk * 53 % 100) / 100.0);
                rig.set(kParamFeedback, fb);
                rig.set(kParamSpread, spread);
                rig.set(kParamDepth, depth);
                model.params[kParamFeedback] = fb;
                model.params[kParamSpread] = spread;
                model.params[kParamDepth] = depth;
            }
            const TransportInfo t{sc.tempo, position};
            const ReferenceFlanger::Transport mt{sc.tempo, position};
            const bool sync = sc.settings[kParamSync] > 0.5f && sc.transport;
            rig->updateControls(sync ? &t : nullptr);
            model.updateControls(sync ? &mt : nullptr);
            const bool add = blk % 3 == 1;
            rig->processBlock(in.left.data() + at, in.right.data() + at, a.left.data() + at,
                              a.right.data() + at, n, add);
            model.processBlock(in.left.data() + at, in.right.data() + at, b.left.data() + at,
                               b.right.data() + at, n, add);
            if (sc.rolling) position += n;
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(rig->lfoPhase(), model.lfoPhase);
        EXPECT_EQ(rig->writeIndex(), model.writeIndex);
        EXPECT_EQ(rig->syncNoteLength(), model.syncNoteLength);
        EXPECT_EQ(rig->feedbackL(), model.feedbackL);
        EXPECT_EQ(rig->feedbackR(), model.feedbackR);
        expectSameBits(a, b);
    }
}

TEST_P(EngineBlockPath, SilencedNoiseMatchesThePlainModelToo) {
    EngineRig rig(kElectricGuitar4);
    select(rig.engine());
    rig->silenceNoiseForTesting();
    ReferenceFlanger model;
    model.params = kElectricGuitar4;
    model.suspend(44100);
    model.noiseSilenced = true;
    // Silence after a short signal: without noise the history decays into subnormal numbers.
    Stereo in = testSignal(60000, 42);
    std::fill(in.left.begin() + 1000, in.left.end(), 0.0f);
    std::fill(in.right.begin() + 1000, in.right.end(), 0.0f);
    Stereo a(in.size()), b(in.size());
    rig->updateControls(nullptr);
    model.updateControls(nullptr);
    const auto n = static_cast<int32_t>(in.size());
    rig->processBlock(in.left.data(), in.right.data(), a.left.data(), a.right.data(), n, false);
    model.processBlock(in.left.data(), in.right.data(), b.left.data(), b.right.data(), n, false);
    expectSameBits(a, b);
}

// Hosts often run their audio threads with subnormal results flushed to zero and subnormal
// operands read as zero. Engine and model then compute under the same mode, through the same
// decay as above, and still agree bit for bit.
TEST_P(EngineBlockPath, FlushToZeroMatchesThePlainModelToo) {
#if defined(__SSE2__)
    EngineRig rig(kBucketOnHead);
    select(rig.engine());
    rig->silenceNoiseForTesting();
    ReferenceFlanger model;
    model.params = kBucketOnHead;
    model.suspend(44100);
    model.noiseSilenced = true;
    Stereo in = testSignal(40000, 43);
    std::fill(in.left.begin() + 500, in.left.end(), 0.0f);
    std::fill(in.right.begin() + 500, in.right.end(), 0.0f);
    Stereo a(in.size()), b(in.size());
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved | 0x8040u);  // flush to zero, denormals are zero
    rig->updateControls(nullptr);
    model.updateControls(nullptr);
    const auto n = static_cast<int32_t>(in.size());
    rig->processBlock(in.left.data(), in.right.data(), a.left.data(), a.right.data(), n, false);
    model.processBlock(in.left.data(), in.right.data(), b.left.data(), b.right.data(), n, false);
    _mm_setcsr(saved);
    expectSameBits(a, b);
#else
    GTEST_SKIP() << "no SSE control register";
#endif
}

// A host thread that rounds otherwise than to nearest (down, up, towards zero) gets the plain
// model's output in that mode: the kernels and plans that round on the bits stand aside for it.
// With Depth 0 the sweep drops out, with Depth 0.5 its roundings count.
TEST_P(EngineBlockPath, OtherRoundingModesMatchThePlainModelToo) {
#if defined(__SSE2__)
    for (const unsigned mode : {0x2000u, 0x4000u, 0x6000u})
        for (const Settings& settings : {kBucketOnHead, kYourSoundHere}) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << ", Depth " << settings[kParamDepth]);
            EngineRig rig(settings);
            select(rig.engine());
            rig->silenceNoiseForTesting();
            ReferenceFlanger model;
            model.params = settings;
            model.suspend(44100);
            model.noiseSilenced = true;
            rig->updateControls(nullptr);
            model.updateControls(nullptr);
            const Stereo in = testSignal(3000, 47);
            Stereo a(in.size()), b(in.size());
            const auto n = static_cast<int32_t>(in.size());
            const unsigned saved = _mm_getcsr();
            _mm_setcsr((saved & ~0x6000u) | mode);
            rig->processBlock(in.left.data(), in.right.data(), a.left.data(), a.right.data(), n,
                              false);
            model.processBlock(in.left.data(), in.right.data(), b.left.data(), b.right.data(), n,
                               false);
            _mm_setcsr(saved);
            expectSameBits(a, b);
        }
#else
    GTEST_SKIP() << "no SSE control register";
#endif
}

// History beyond 1e30 is cleared at the end of its block, history below it kept; every path
// draws that line where the plain path does. A burst just before the end of a block leaves
// its mark in cells that no read has reached yet, while the low-pass has already forgotten it:
// then the cells alone decide. A burst of 5e29 lies above the range that the kernels' checks
// let pass, but below the limit; one of 3e30 lies beyond it.
TEST_P(EngineBlockPath, HugeSignalsClearTheHistoryWhereThePlainPathDoes) {
    EngineRig rig(kYourSoundHere), plain(kYourSoundHere);
    select(rig.engine());
    plain->selectIsaForTesting(frames::Isa::Portable);
    // Long enough for the kernels to settle in: the first chunks after a reset meet the silent
    // lines, which the fastest kernel leaves to the exact one for a while.
    const Stereo warmUp = testSignal(40 * 256, 59);
    expectSameBits(rig.run(warmUp), plain.run(warmUp));
    const float bursts[] = {1.0f, 5e29f, 1.0f, 1.0f, 1.0f, 3e30f, 1.0f, 1.0f};  // 1: none
    unsigned seed = 60;
    for (float burst : bursts) {
        SCOPED_TRACE(testing::Message() << "burst " << burst);
        Stereo in = testSignal(256, seed++);
        if (burst != 1.0f) {
            std::fill(in.left.end() - 16, in.left.end() - 8, burst);
            std::fill(in.right.end() - 16, in.right.end() - 8, -burst);
        }
        const Stereo out = rig.run(in);
        const Stereo expected = plain.run(in);
        if (burst != 1.0f) {
            EXPECT_EQ(plain->historyIsSilent(), burst > 1e30f);  // the cells decide
        }
        EXPECT_EQ(rig->historyIsSilent(), plain->historyIsSilent());
        EXPECT_EQ(std::bit_cast<uint32_t>(rig->feedbackL()),
                  std::bit_cast<uint32_t>(plain->feedbackL()));
        expectSameBits(out, expected);
    }
}

// The same where the band-pass decides: a steady 1e29 stays below the range the kernels' checks
// let pass in the cells and the low-pass, but the band-pass nodes grow beyond the limit. Both
// with the reads far behind the writes (the paired kernels) and close to them (the others).
TEST_P(EngineBlockPath, HugeBandPassStatesClearTheHistoryWhereThePlainPathDoes) {
    constexpr Settings kCloseReads{0.1f, 0.5f, 1.0f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f};
    for (const Settings& settings : {kYourSoundHere, kCloseReads}) {
        EngineRig rig(settings), plain(settings);
        select(rig.engine());
        plain->selectIsaForTesting(frames::Isa::Portable);
        const Stereo warmUp = testSignal(40 * 256, 59);
        expectSameBits(rig.run(warmUp), plain.run(warmUp));
        for (float level : {0.0f, 1e29f, 0.0f, 0.0f}) {  // 0: none
            SCOPED_TRACE(testing::Message() << "level " << level);
            Stereo in = testSignal(256, 70);
            if (level != 0.0f) {
                std::fill(in.left.begin(), in.left.end(), level);
                std::fill(in.right.begin(), in.right.end(), level);
            }
            const Stereo out = rig.run(in);
            const Stereo expected = plain.run(in);
            if (level != 0.0f) {
                EXPECT_TRUE(plain->historyIsSilent());  // the band-pass decides
            }
            EXPECT_EQ(rig->historyIsSilent(), plain->historyIsSilent());
            expectSameBits(out, expected);
        }
    }
}

// The host may hand in the same buffers for input and output.
TEST_P(EngineBlockPath, InPlaceBuffersMatchSeparateOnes) {
    EngineRig separate(kElectricGuitar1), inPlace(kElectricGuitar1);
    select(separate.engine());
    select(inPlace.engine());
    const Stereo in = testSignal(3000, 9);
    const Stereo expected = separate.run(in);
    Stereo buffers = in;
    inPlace->updateControls(nullptr);
    inPlace->processBlock(buffers.left.data(), buffers.right.data(), buffers.left.data(),
                          buffers.right.data(), static_cast<int32_t>(buffers.size()), false);
    expectSameBits(buffers, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, EngineBlockPath, testing::ValuesIn(pathCases()),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             std::string name = frames::isaName(info.param.isa);
                             if (info.param.kernel != nullptr) {
                                 name += "_";
                                 for (const char* c = info.param.kernel; *c != 0; ++c)
                                     name += *c == '.' ? '_' : *c;
                             }
                             return name;
                         });

}  // namespace
}  // namespace veltrim::test

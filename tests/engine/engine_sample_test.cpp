// SPDX-License-Identifier: MIT
// Proves the per-sample flanger step: the shaped sweep, the read position split and the
// interpolation, the 16-bit wrap of the write position, the fixed delay at Depth 0, the three
// Spread cases and the feedback gain.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/flanger_math.h"
#include "engine_rig.h"

namespace veltrim::test {
namespace {

TEST(EngineSweep, LfoValueAtReferencePhases) {
    EXPECT_EQ(flanger::lfoValue(0), 0.49959001f);
    EXPECT_EQ(flanger::lfoValue(1u << 30), 0.0f);
    EXPECT_EQ(flanger::lfoValue(3u << 30), 0.0f);
    EXPECT_EQ(flanger::lfoValue(1u << 31), -0.49959001f);
    // Symmetric: half a cycle later is the exact negative.
    for (uint32_t p : {0u, 12345678u, 1u << 29, 987654321u, 2000000000u})
        EXPECT_EQ(flanger::lfoValue(p + (1u << 31)), -flanger::lfoValue(p)) << p;
}

TEST(EngineSweep, PeakShapingStartsAboveTheThreshold) {
    // Phase 107374182 gives a raw triangle of exactly single(0.45): left unshaped.
    EXPECT_EQ(flanger::lfoValue(107374182u), static_cast<float>(1.05 * 0.45f));
    // Triangle 0.46 (phase 0.04 x 2^31): bent by 1 - (2.2 x 0.01 / 0.46)^2.
    const float shaped = flanger::lfoValue(static_cast<uint32_t>(0.04 * 2147483648.0));
    EXPECT_NEAR(shaped, 1.05 * 0.46 * (1 - std::pow(2.2 * 0.01 / 0.46, 2)), 1e-6);
    // Monotonic towards the peak and no jump at the threshold.
    float previous = flanger::lfoValue(120000000u);
    for (int64_t p = 119000000; p >= 0; p -= 1000000) {
        const float v = flanger::lfoValue(static_cast<uint32_t>(p));
        ASSERT_GT(v, previous) << p;
        ASSERT_LT(v - previous, 0.0025f) << p;
        previous = v;
    }
}

TEST(EngineRead, PositionSplitsAtTheNearestCell) {
    struct Case {
        float position;
        uint16_t offset;
        float fraction;
    };
    const Case cases[] = {
        {2.5f, 2, 0.5f}, {3.5f, 4, -0.5f}, {0.0f, 0, 0.0f}, {7.25f, 7, 0.25f}, {7.75f, 8, -0.25f}};
    for (const Case& c : cases) {
        const flanger::ReadPoint p = flanger::readPoint(c.position);
        EXPECT_EQ(p.offset, c.offset) << c.position;
        EXPECT_EQ(p.fraction, c.fraction) << c.position;
    }
}

TEST(EngineRead, InterpolatesOrExtrapolatesAlongTheLine) {
    EXPECT_EQ(flanger::interpolate(1.0f, 0.0f, -0.25f), 1.25f);
    EXPECT_EQ(flanger::interpolate(1.0f, 0.0f, 0.25f), 0.75f);
    EXPECT_EQ(flanger::interpolate(1.0f, 0.0f, 0.0f), 1.0f);
}

// Settings that make the delayed path easy to see: no feedback, all wet, Spread off.
Settings plainDelay(float depth) {
    return {0.5f, 0.5f, depth, 0.5f, 1.0f, 0.8f, 0.0f, 0.0f};
}

TEST(EngineStep, WriteIndexWrapsAtTheEndOfTheLine) {
    EngineRig rig(plainDelay(0.0f));
    rig->silenceNoiseForTesting();
    rig->setWriteIndexForTesting(65535);
    rig->updateControls(nullptr);
    float l, r;
    rig->processSample(1.0f, 1.0f, l, r);
    EXPECT_EQ(rig->writeIndex(), 1u);
    // The low-pass output of a unit step: first b0, then the second sub-step's value.
    const LowpassCoefficients& lp = rig->lowpass();
    EXPECT_EQ(rig->delayCell(0, 65535), lp.b0);
    EXPECT_NE(rig->delayCell(0, 0), 0.0f);
    EXPECT_EQ(rig->delayCell(1, 0), rig->delayCell(0, 0));
    EXPECT_EQ(rig->delayCell(0, 1), 0.0f);
}

TEST(EngineStep, ReadPairAcrossTheWrapIsNeighbours) {
    EngineRig rig(plainDelay(0.5f));
    rig->silenceNoiseForTesting();
    rig->updateControls(nullptr);
    const ControlValues c = rig->controls();
    // The first sample after a reset reads at the upper peak of the sweep.
    const flanger::ReadPoint point =
        flanger::readPoint(static_cast<float>((flanger::lfoValue(0) + 0.5) * c.modDepth));
    ASSERT_NE(point.fraction, 0.0f);
    // Start so that the read pair is cells 65535 and 0 after the call's two writes.
    rig->setWriteIndexForTesting(static_cast<uint16_t>(65535 + c.delayOffset - point.offset - 2));
    rig->setDelayCellForTesting(0, 65535, 0.75f);
    rig->setDelayCellForTesting(0, 0, -0.5f);
    float l, r;
    rig->processSample(0.0f, 0.0f, l, r);
    const float delayed = flanger::interpolate(0.75f, -0.5f, point.fraction);
    EXPECT_EQ(l, static_cast<float>(static_cast<double>(delayed) * c.wetGain));
}

TEST(EngineStep, DepthZeroIsAFixedDelay) {
    EngineRig rig(plainDelay(0.0f));
    rig->silenceNoiseForTesting();
    Stereo in(300);
    for (size_t i = 0; i < in.size(); ++i) {
        in.left[i] = static_cast<float>(std::sin(0.1 * i));
        in.right[i] = static_cast<float>(std::cos(0.3 * i));
    }
    const Stereo out = rig.run(in);
    const ControlValues c = rig->controls();
    ASSERT_EQ(c.modDepth, 0.0f);
    for (size_t i = 0; i < out.size(); ++i) {
        // After frame i the write index is 2 (i + 1): the read is delayOffset - 1 cells behind the
        // newest.
        const auto cell = static_cast<uint16_t>(2 * (i + 1) - c.delayOffset);
        ASSERT_EQ(out.left[i],
                  static_cast<float>(static_cast<double>(rig->delayCell(0, cell)) * c.wetGain))
            << i;
        ASSERT_EQ(out.right[i],
                  static_cast<float>(static_cast<double>(rig->delayCell(1, cell)) * c.wetGain))
            << i;
    }
}

Stereo monoNoise(size_t frames, unsigned seed) {
    Stereo s(frames);
    NoiseGenerator g(seed);
    for (size_t i = 0; i < frames; ++i) s.left[i] = s.right[i] = static_cast<float>(g.next() - 0.5);
    return s;
}

TEST(EngineStep, SpreadZeroSweepsBothChannelsTogether) {
    Settings s = kElectricGuitar4;
    s[kParamSpread] = 0.0f;
    EngineRig rig(s);
    const Stereo out = rig.run(monoNoise(3000, 5));
    EXPECT_EQ(out.left, out.right);
}

TEST(EngineStep, SpreadHalfHoldsTheRightChannelStill) {
    Settings s = plainDelay(1.0f);
    s[kParamSpread] = 0.5f;
    s[kParamRate] = 1.0f;  // a fast sweep, to see that only the left channel moves
    EngineRig rig(s);
    rig->silenceNoiseForTesting();
    const Stereo in = monoNoise(600, 6);
    const Stereo out = rig.run(in);
    const ControlValues c = rig->controls();
    const flanger::ReadPoint still = flanger::readPoint(static_cast<float>(0.5 * c.modDepth));
    for (size_t i = 0; i < out.size(); ++i) {
        const auto cell = static_cast<uint16_t>(2 * (i + 1) - c.delayOffset + still.offset);
        const float delayed = flanger::interpolate(
            rig->delayCell(1, cell), rig->delayCell(1, static_cast<uint16_t>(cell + 1)),
            still.fraction);
        ASSERT_EQ(out.right[i], static_cast<float>(static_cast<double>(delayed) * c.wetGain)) << i;
    }
    EXPECT_NE(out.left, out.right);
}

TEST(EngineStep, SpreadOneMirrorsTheSweep) {
    // The LFO half a cycle on is the exact negative, so Spread 1 gives the right channel what
    // Spread 0 gives the left when the sweep starts at the other peak.
    Settings spread = plainDelay(0.8f);
    spread[kParamSpread] = 1.0f;
    Settings together = spread;
    together[kParamSpread] = 0.0f;
    EngineRig a(spread), b(together), c(together);
    b->setLfoPhaseForTesting(1u << 31);
    const Stereo in = monoNoise(5000, 7);
    const Stereo outA = a.run(in), outB = b.run(in), outC = c.run(in);
    EXPECT_EQ(outA.right, outB.left);
    EXPECT_EQ(outA.left, outC.left);  // Spread leaves the left channel alone
    EXPECT_NE(outA.left, outA.right);
}

TEST(EngineStep, FeedbackHalfFeedsNothingBack) {
    EngineRig rig(plainDelay(0.7f));
    const Stereo in = monoNoise(2000, 8);
    Stereo out(1);
    rig->updateControls(nullptr);
    for (size_t i = 0; i < in.size(); ++i) {
        rig->processSample(in.left[i], in.right[i], out.left[0], out.right[0]);
        ASSERT_EQ(rig->feedbackL(), 0.0f);
        ASSERT_EQ(rig->feedbackR(), 0.0f);
    }
}

TEST(EngineStep, FeedbackEndsRecirculateWithOppositeSigns) {
    // The same history, one step with Feedback 1 and one with 0: the feedback values are the
    // band-passed delayed value times +0.95 and -0.95.
    Settings up = plainDelay(0.0f);
    up[kParamFeedback] = 1.0f;
    Settings down = up;
    down[kParamFeedback] = 0.0f;
    EngineRig a(up), b(down);
    a->silenceNoiseForTesting();
    b->silenceNoiseForTesting();
    a->updateControls(nullptr);
    b->updateControls(nullptr);
    const uint16_t cell = static_cast<uint16_t>(2 - a->controls().delayOffset);
    a->setDelayCellForTesting(0, cell, 1.0f);
    b->setDelayCellForTesting(0, cell, 1.0f);
    float l, r;
    a->processSample(0, 0, l, r);
    b->processSample(0, 0, l, r);
    const float band = static_cast<float>(1.0 * a->bandpass().b0);  // first step: z1 = z2 = 0
    EXPECT_EQ(a->feedbackL(), static_cast<float>(((0.5 * band) * 2.0) * 0.95));
    EXPECT_EQ(b->feedbackL(), -a->feedbackL());
    EXPECT_EQ(a->feedbackR(), 0.0f);
}

TEST(EngineStep, SilentInputAfterResetGivesOnlyTheNoiseFloor) {
    EngineRig rig(kElectricGuitar1);
    const Stereo out = rig.run(Stereo(4096));
    const float bound = 3e-8f * rig->controls().wetGain * 4;
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_LE(std::fabs(out.left[i]), bound) << i;
        ASSERT_LE(std::fabs(out.right[i]), bound) << i;
    }
}

}  // namespace
}  // namespace veltrim::test

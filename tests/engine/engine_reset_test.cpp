// SPDX-License-Identifier: MIT
// Proves the engine reset: both filter designs and delayScale at the reference rates, what a
// reset clears and keeps, and which host sample rates reset the engine at a block start.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_rig.h"

namespace veltrim::test {
namespace {

// Checks what an engine reset computes, clears and keeps, and when a block start triggers one. The
// design tests build a rig at a given rate, then compare its coefficients with tabulated figures
// and with the gain of the resulting transfer function at chosen frequencies. The state tests
// first run audio so that there is history to lose, then reset directly or through checkSampleRate
// and look at what is left. The last tests feed unusable rates and expect the engine to stay at
// its last usable one.
struct DesignCase {
    double rate;
    float lowpassB0, lowpassB1, lowpassA1, lowpassA2;
    float bandpassB0, bandpassA1, bandpassA2;
    float delayScale;
};

// Six significant digits, as the design tables give them.
void expectClose(float actual, float expected, const char* what) {
    // Six printed digits round by at most half a unit in the last, a relative 5e-6 at worst
    // (0.000005 on 1.00000), so the tolerance admits table rounding and hardly more.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 5e-6 + 1e-9) << what;
}

TEST(EngineReset, FilterDesignMatchesReferenceTable) {
    const DesignCase cases[] = {
        {44100, 0.251365f, 0.502731f, 0.171227f, -0.176688f, 0.359491f, -1.27063f, 0.281019f,
         0.0134583f},
        {48000, 0.220182f, 0.440364f, 0.307544f, -0.188272f, 0.340314f, -1.31034f, 0.319371f,
         0.0146484f},
        {96000, 0.0722279f, 0.144456f, 1.10918f, -0.398088f, 0.205327f, -1.58662f, 0.589346f,
         0.0292969f},
    };
    for (const DesignCase& c : cases) {
        SCOPED_TRACE(c.rate);
        EngineRig rig(kYourSoundHere, c.rate);
        const LowpassCoefficients& lp = rig->lowpass();
        const BandpassCoefficients& bp = rig->bandpass();
        EXPECT_EQ(rig->sampleRate(), c.rate);
        expectClose(lp.b0, c.lowpassB0, "lowpassB0");
        // Compared exactly, unlike the table values: the outer low-pass taps must be the same
        // float.
        EXPECT_EQ(lp.b2, lp.b0);
        expectClose(lp.b1, c.lowpassB1, "lowpassB1");
        expectClose(lp.a1, c.lowpassA1, "lowpassA1");
        expectClose(lp.a2, c.lowpassA2, "lowpassA2");
        expectClose(bp.b0, c.bandpassB0, "bandpassB0");
        EXPECT_EQ(bp.b1, 0.0f);
        // With b1 = 0 and b2 = -b0 the numerator cancels at 0 Hz and at half the sample rate, so
        // the band-pass blocks DC.
        EXPECT_EQ(bp.b2, -bp.b0);
        expectClose(bp.a1, c.bandpassA1, "bandpassA1");
        expectClose(bp.a2, c.bandpassA2, "bandpassA2");
        expectClose(rig->delayScale(), c.delayScale, "delayScale");
        // The low-pass has unity gain at 0 Hz: (b0 + b1 + b2) / (1 - a1 - a2) with negated a's.
        EXPECT_NEAR((lp.b0 + lp.b1 + lp.b2) / (1.0 - lp.a1 - lp.a2), 1.0, 1e-6);
    }
}

// |H(e^jw)| of a direct-form-II section with the given sign convention for the feedback terms.
double magnitude(double b0, double b1, double b2, double a1, double a2, double hz, double rate) {
    const double w = 2 * M_PI * hz / rate;
    const double nr = b0 + b1 * std::cos(w) + b2 * std::cos(2 * w);
    const double ni = -b1 * std::sin(w) - b2 * std::sin(2 * w);
    const double dr = 1 + a1 * std::cos(w) + a2 * std::cos(2 * w);
    const double di = -a1 * std::sin(w) - a2 * std::sin(2 * w);
    return std::hypot(nr, ni) / std::hypot(dr, di);
}

TEST(EngineReset, FiltersHaveTheirCornersAndCentre) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        EngineRig rig(kYourSoundHere, rate);
        const LowpassCoefficients& lp = rig->lowpass();
        const BandpassCoefficients& bp = rig->bandpass();
        // Low-pass at twice the rate, corner 125664 rad/s: -3 dB there.
        const double corner = 125664.0 / (2 * M_PI);
        // The low-pass stores its a's negated, hence the minus signs; the band-pass below passes
        // its own unchanged. 125664 rad/s is about 20,000 Hz.
        EXPECT_NEAR(
            20 * std::log10(magnitude(lp.b0, lp.b1, lp.b2, -lp.a1, -lp.a2, corner, 2 * rate)),
            -3.01, 0.02);
        // About 894.4 Hz, where the gain must be 1; 100 Hz is the lower -3 dB edge.
        const double centre = std::sqrt(800000.0);
        EXPECT_NEAR(magnitude(bp.b0, bp.b1, bp.b2, bp.a1, bp.a2, centre, rate), 1.0, 1e-4);
        EXPECT_NEAR(20 * std::log10(magnitude(bp.b0, bp.b1, bp.b2, bp.a1, bp.a2, 100.0, rate)),
                    -3.01, 0.05);
    }
}

TEST(EngineReset, LowpassCornerFollowsTheRateBelow44100) {
    // At 44,099 Hz the corner is 2.618 x rate, so K equals the one at 48,000 Hz (same ratio).
    EngineRig low(kYourSoundHere, 44099.0);
    EngineRig at48(kYourSoundHere, 48000.0);
    EngineRig at441(kYourSoundHere, 44100.0);
    EXPECT_NEAR(low->lowpass().b0, at48->lowpass().b0, 1e-6);
    EXPECT_NEAR(low->lowpass().a1, at48->lowpass().a1, 1e-6);
    // One hertz apart, yet a1 jumps from about 0.308 to 0.171, because at 44,100 Hz the corner is
    // the fixed 125664 rad/s, 2.85 x rate.
    EXPECT_GT(std::fabs(low->lowpass().a1 - at441->lowpass().a1), 0.1f);
}

TEST(EngineReset, ClearsHistoryAndPhaseButKeepsControls) {
    EngineRig rig(kElectricGuitar4);
    Stereo noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise.left[i] = noise.right[i] = std::sin(0.37 * i);
    rig.run(noise);
    const ControlValues before = rig->controls();
    // Without these two preconditions the checks after the reset could pass on an engine that had
    // nothing to clear.
    ASSERT_FALSE(rig->historyIsSilent());
    ASSERT_NE(rig->lfoPhase(), 0u);

    // The rate is the one already in force: a direct reset clears even then, whereas
    // checkSampleRate leaves an unchanged rate alone.
    rig->reset(44100.0);
    EXPECT_TRUE(rig->historyIsSilent());
    EXPECT_EQ(rig->lfoPhase(), 0u);
    EXPECT_EQ(rig->writeIndex(), 0u);
    EXPECT_EQ(rig->syncPhase(), 0u);
    EXPECT_EQ(rig->syncNoteLength(), 0u);
    const ControlValues after = rig->controls();
    expectSameControls(after, before);
}

TEST(EngineReset, TwoResetsEqualOne) {
    EngineRig once(kElectricGuitar4), twice(kElectricGuitar4);
    once->reset(48000);
    twice->reset(48000);
    twice->reset(48000);
    // Equal seeds after the resets give both engines the same noise, so the outputs can be
    // compared sample for sample.
    once->seedNoiseForTesting(9);
    twice->seedNoiseForTesting(9);
    const Stereo input = impulse(2000);
    const Stereo a = once.run(input), b = twice.run(input);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(EngineReset, BlockStartResetsOnlyForAChangedUsableRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double hostRate;
        bool resets;
    };
    // The limits are bracketed from both sides: 1800 is refused and 1801 accepted, 3.2e6 accepted
    // and 3.3e6 refused.
    const Case cases[] = {
        {44100.0, false}, {48000.0, true}, {nan, false},   {inf, false},  {-48000.0, false},
        {0.0, false},     {1800.0, false}, {1801.0, true}, {3.2e6, true}, {3.3e6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostRate);
        // A fresh rig for each case, since an accepted rate would become the one the next case is
        // compared with.
        EngineRig rig(kElectricGuitar4, 44100.0);
        rig.run(impulse(256));
        EXPECT_EQ(rig->checkSampleRate(c.hostRate), c.resets);
        EXPECT_EQ(rig->historyIsSilent(), c.resets);
        EXPECT_EQ(rig->sampleRate(), c.resets ? c.hostRate : 44100.0);
    }
}

TEST(EngineReset, UnusableRateResetsAtTheLastUsableOne) {
    EngineRig rig(kYourSoundHere, 96000.0);
    rig->reset(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(rig->sampleRate(), 96000.0);
    rig->reset(500.0);
    EXPECT_EQ(rig->sampleRate(), 96000.0);

    // A new engine has no earlier usable rate, so it falls back to 44,100 Hz. The array is
    // declared before the engine and therefore outlives it.
    ParamArray params{};
    FlangerEngine fresh(params);
    fresh.reset(0.0);
    EXPECT_EQ(fresh.sampleRate(), 44100.0);
}

TEST(EngineReset, OutputStaysFiniteWhenTheHostRateIsUnusable) {
    // One rig serves all the rates, so history and feedback carry over from pass to pass and a bad
    // value let in early would still show later.
    EngineRig rig(kElectricGuitar1);
    for (double rate : {0.0, -1.0, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
        rig->checkSampleRate(rate);
        const Stereo out = rig.run(impulse(512));
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
    }
}

}  // namespace
}  // namespace veltrim::test

// SPDX-License-Identifier: MIT
// Proves the once-per-block control update: delay distance, sweep width, LFO step and gains at
// the reference values, the tempo-sync tables and their ties, and how sync follows a running,
// stopped or missing transport.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/flanger_math.h"
#include "engine_rig.h"

namespace veltrim::test {
namespace {

ControlValues controlsFor(double rate, Settings settings) {
    EngineRig rig(settings, rate);
    rig->updateControls(nullptr);
    return rig->controls();
}

Settings withDelayRateDepth(float delay, float rate, float depth) {
    Settings s = kYourSoundHere;
    s[kParamDelay] = delay;
    s[kParamRate] = rate;
    s[kParamDepth] = depth;
    s[kParamSync] = 0.0f;
    return s;
}

TEST(EngineControls, DelayOffsetAndLfoIncrementAtReferenceRates) {
    struct Case {
        double rate;
        float knob;  // Delay and Rate both at this value
        uint16_t delayOffset;
        uint32_t lfoIncrement;
    };
    const Case cases[] = {
        {44100, 0.0f, 11, 4870},      {44100, 0.5f, 90, 68866}, {44100, 1.0f, 884, 973915},
        {48000, 0.0f, 12, 4474},      {48000, 0.5f, 98, 63271}, {48000, 1.0f, 962, 894785},
        {192000, 1.0f, 3842, 223696},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, knob " << c.knob);
        const ControlValues v = controlsFor(c.rate, withDelayRateDepth(c.knob, c.knob, 0.5f));
        EXPECT_EQ(v.delayOffset, c.delayOffset);
        EXPECT_EQ(v.lfoIncrement, c.lfoIncrement);
    }
}

TEST(EngineControls, ModDepthIsDepthTimesTheUnroundedDistance) {
    EngineRig rig(withDelayRateDepth(1.0f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(rig->delayScale(), 0.013458252f);
    rig->updateControls(nullptr);
    EXPECT_NEAR(rig->controls().modDepth, 440.98654f, 1e-4);
    // Depth 1 keeps the nearest integer of the largest read position at delayOffset - 2.
    rig.set(kParamDepth, 1.0f);
    rig->updateControls(nullptr);
    EXPECT_LE(std::nearbyint(0.99959 * rig->controls().modDepth), rig->controls().delayOffset - 2);
}

TEST(EngineControls, GainsFromLevelAndMix) {
    struct Case {
        float level, mix, wet, dry;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.063096f, 0.0f},
        {1.0f, 0.5f, 0.99763f, 0.99763f},
        {0.8f, 0.5f, 0.49999997f, 0.49999997f},
    };
    for (const Case& c : cases) {
        Settings s = kYourSoundHere;
        s[kParamLevel] = c.level;
        s[kParamMix] = c.mix;
        const ControlValues v = controlsFor(44100, s);
        EXPECT_NEAR(v.wetGain, c.wet, 5e-6) << c.level << " " << c.mix;
        EXPECT_NEAR(v.dryGain, c.dry, 5e-6) << c.level << " " << c.mix;
    }
    // Level 0.8 is the one the factory programs hold: exactly 0.49999997, not 0.5.
    Settings s = kYourSoundHere;
    EXPECT_EQ(controlsFor(44100, s).wetGain, 0.49999997f);
}

// Control values are kept from one free-running block to the next while their inputs stand
// still; any one input that moves must give the values a fresh engine computes.
TEST(EngineControls, AMovedInputIsNeverServedStaleValues) {
    struct Case {
        const char* what;
        ParamIndex param;  // moved to `value`, unless the sample rate moves instead
        float value;
        double rate;
    };
    const Case cases[] = {
        {"Delay", kParamDelay, 0.9f, 44100},
        {"Rate", kParamRate, 0.1f, 44100},
        {"Depth", kParamDepth, 0.25f, 44100},
        {"Mix", kParamMix, 0.2f, 44100},
        {"Level", kParamLevel, 0.3f, 44100},
        {"sample rate", kParamDelay, 0.5f, 96000},
        {"Delay by one step", kParamDelay, std::nextafter(0.5f, 1.0f), 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRig rig(kYourSoundHere, 44100);
        rig->updateControls(nullptr);
        rig->updateControls(nullptr);  // the same inputs: the kept values
        Settings moved = kYourSoundHere;
        moved[c.param] = c.value;
        rig.set(moved);
        rig->checkSampleRate(c.rate);
        rig->updateControls(nullptr);
        const ControlValues got = rig->controls(), want = controlsFor(c.rate, moved);
        expectSameControls(got, want);
    }
}

// Free, then synced, then free again with the knobs where they were: the synced block's rate
// must not stay in force.
TEST(EngineControls, LeavingSyncRestoresTheFreeRate) {
    Settings s = kYourSoundHere;
    EngineRig rig(s, 44100);
    rig->updateControls(nullptr);
    const uint32_t free = rig->controls().lfoIncrement;
    s[kParamSync] = 1.0f;
    rig.set(s);
    const TransportInfo transport{97.0, 0.0};
    rig->updateControls(&transport);
    ASSERT_NE(rig->controls().lfoIncrement, free);
    s[kParamSync] = 0.0f;
    rig.set(s);
    rig->updateControls(&transport);
    EXPECT_EQ(rig->controls().lfoIncrement, free);
}

TEST(EngineControls, TempoMultiplierTable) {
    const std::pair<uint16_t, uint16_t> table[] = {
        {0, 1},     {1, 1},     {2, 2},     {3, 2},     {4, 4},   {7, 4},     {8, 8},
        {15, 8},    {16, 16},   {31, 16},   {32, 32},   {63, 32}, {64, 64},   {127, 64},
        {128, 128}, {255, 128}, {256, 256}, {511, 256}, {512, 1}, {65535, 1},
    };
    for (auto [k, m] : table) EXPECT_EQ(flanger::tempoMultiplier(k), m) << k;
}

struct SyncCase {
    double tempo;
    float rate;
    uint16_t noteLength;
    double frequency;  // Hz
};

class EngineSync : public testing::Test {
  protected:
    EngineSync() : rig_(syncSettings(0.5f)) {}
    static Settings syncSettings(float rate) {
        Settings s = kYourSoundHere;
        s[kParamRate] = rate;
        s[kParamSync] = 1.0f;
        return s;
    }
    double frequencyOf(uint32_t lfoIncrement) {
        return lfoIncrement * rig_->sampleRate() / 4294967296.0;
    }
    EngineRig rig_;
};

TEST_F(EngineSync, RateFollowsTempoAndKnob) {
    const SyncCase cases[] = {
        // 120 beats per minute: k = 3, M = 2.
        {120, 0.0f, 2, 0.03125},
        {120, 0.25f, 8, 0.125},
        {120, 0.5f, 32, 0.5},
        {120, 0.75f, 128, 2.0},
        {120, 1.0f, 512, 8.0},
        // Rate 0.5 at other tempos.
        {60, 0.5f, 64, 0.5},
        {90, 0.5f, 64, 0.75},
        {140, 0.5f, 32, 0.583333},
        {174, 0.5f, 32, 0.725},
        {300, 0.5f, 16, 0.625},
        {800, 0.5f, 16, 1.66667},
        // Ties go to even: 384 / 256 = 1.5 gives k = 2, 384 / 768 = 0.5 gives k = 0;
        // 8 x 0.5625 = 4.5 gives n = 4 and 8 x 0.9375 = 7.5 gives n = 8.
        {256, 0.5f, 32, 32 * 256 / 7680.0},
        {257, 0.5f, 16, 16 * 257 / 7680.0},
        {768, 0.5f, 16, 1.6},
        {120, 0.5625f, 32, 0.5},
        {120, 0.9375f, 512, 8.0},
        // The fastest tempo the sweep follows.
        {999, 0.5f, 16, 16 * 999 / 7680.0},
        // 2^8 x 256 wraps to 0: the sweep stops.
        {1.0, 1.0f, 0, 0.0},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " bpm, Rate " << c.rate);
        rig_.set(kParamRate, c.rate);
        const TransportInfo t{c.tempo, 0.0};
        rig_->updateControls(&t);
        EXPECT_EQ(rig_->syncNoteLength(), c.noteLength);
        // Within the step's quantisation: half a phase unit per sample.
        EXPECT_NEAR(frequencyOf(rig_->controls().lfoIncrement), c.frequency,
                    1e-6 * c.frequency + 0.5 * rig_->sampleRate() / 4294967296.0);
    }
}

TEST_F(EngineSync, RunningTransportAnchorsThePhaseToTheSongPosition) {
    const TransportInfo earlier{120, 1000};
    rig_->updateControls(&earlier);
    EXPECT_EQ(rig_->syncNoteLength(), 32u);
    EXPECT_EQ(rig_->controls().lfoIncrement, 48696u);
    // One second into the song at 0.5 Hz is half a cycle: the lower peak.
    const TransportInfo oneSecond{120, 44100};
    rig_->updateControls(&oneSecond);
    EXPECT_EQ(rig_->lfoPhase(), 2147483648u);
    EXPECT_EQ(rig_->syncPhase(), 2147483648u);
}

TEST_F(EngineSync, StoppedTransportLetsTheSweepRunOn) {
    const TransportInfo stopped{120, 44100};
    rig_->updateControls(&stopped);
    rig_.run(Stereo(100), &stopped);
    const uint32_t advanced = rig_->lfoPhase();
    EXPECT_EQ(advanced, 2147483648u + 100u * 48696u);
    rig_->updateControls(&stopped);  // same position, tempo, knob and rate: phase left alone
    EXPECT_EQ(rig_->lfoPhase(), advanced);
    const TransportInfo faster{140, 44100};  // a tempo change while stopped moves it once
    rig_->updateControls(&faster);
    EXPECT_NE(rig_->lfoPhase(), advanced);
    EXPECT_EQ(rig_->lfoPhase(), rig_->syncPhase());
}

TEST_F(EngineSync, TempoZeroStopsTheSweepAtTheUpperPeak) {
    rig_->setLfoPhaseForTesting(12345);
    const TransportInfo still{0.0, 88200};
    rig_->updateControls(&still);
    EXPECT_EQ(rig_->controls().lfoIncrement, 0u);
    EXPECT_EQ(rig_->syncNoteLength(), 16u);  // k = 0, M = 1, n = 4
    // syncPhase was already 0 after the reset, so the phase is not moved to 0 here...
    EXPECT_EQ(rig_->lfoPhase(), 12345u);
    // ...but it is once the song position gave another phase before.
    const TransportInfo moving{120, 1000};
    rig_->updateControls(&moving);
    rig_->updateControls(&still);
    EXPECT_EQ(rig_->lfoPhase(), 0u);
    rig_.run(Stereo(64), &still);
    EXPECT_EQ(rig_->lfoPhase(), 0u);
}

TEST_F(EngineSync, MissingOrMeaninglessTransportKeepsTheFreeRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const uint32_t freeIncrement = 68866;  // Rate 0.5 at 44,100 Hz
    // Tempos beyond what hosts send would sweep faster than the line is sampled.
    const TransportInfo bad[] = {{-120, 0},  {nan, 0},   {inf, 0}, {120, nan},
                                 {120, inf}, {999.5, 0}, {1e6, 0}, {1e300, 0}};
    rig_->updateControls(nullptr);
    EXPECT_EQ(rig_->controls().lfoIncrement, freeIncrement);
    for (const TransportInfo& t : bad) {
        rig_->updateControls(&t);
        EXPECT_EQ(rig_->controls().lfoIncrement, freeIncrement) << t.tempo << " " << t.samplePos;
        EXPECT_EQ(rig_->lfoPhase(), 0u);
    }
}

TEST_F(EngineSync, SyncAtExactlyHalfIsFreeMode) {
    rig_.set(kParamSync, 0.5f);
    EXPECT_FALSE(rig_->syncEnabled());
    const TransportInfo t{120, 44100};
    rig_->updateControls(&t);
    EXPECT_EQ(rig_->controls().lfoIncrement, 68866u);
    EXPECT_EQ(rig_->syncNoteLength(), 0u);
    rig_.set(kParamSync, 0.51f);
    EXPECT_TRUE(rig_->syncEnabled());
}

TEST_F(EngineSync, LongSongsKeepFullPhasePrecision) {
    // 2^32 x F x samplePos is formed in double before the reduction modulo 2^32.
    const double position = 44100.0 * 3600 * 24;  // a day into the song at 0.5 Hz: whole cycles
    const TransportInfo t{120, position + 44100};
    rig_->updateControls(&t);
    EXPECT_EQ(rig_->lfoPhase(), 2147483648u);
    const TransportInfo quarter{120, 22050};
    rig_->updateControls(&quarter);
    EXPECT_EQ(rig_->lfoPhase(), 1073741824u);
    const TransportInfo before{120, -44100};  // pre-roll: negative positions wrap as well
    rig_->updateControls(&before);
    EXPECT_EQ(rig_->lfoPhase(), 2147483648u);
}

}  // namespace
}  // namespace veltrim::test

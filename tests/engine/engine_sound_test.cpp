// SPDX-License-Identifier: MIT
// Proves the sound as a whole: an impulse and a short noise burst through factory programs come
// out as the dry copy at dryGain plus a delayed copy whose position follows delayOffset and the
// sweep, and whose gain is wetGain; with feedback a second, band-passed echo follows.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "engine/flanger_math.h"
#include "engine_rig.h"

namespace veltrim::test {
namespace {

struct Program {
    const char* name;
    Settings settings;
};
const Program kPrograms[] = {
    {"Electric Guitar #1", kElectricGuitar1}, {"Electric Guitar #4", kElectricGuitar4},
    {"Electric Guitar #8", kElectricGuitar8}, {"Waving String Pad", kWavingStringPad},
    {"Bucket on Head", kBucketOnHead},        {"Your Sound Here", kYourSoundHere},
};

// Centroid of the line's response to one input sample, in cells after its first cell: the
// sample is held for two cells (0.5) and delayed by the low-pass (its group delay at 0 Hz).
double lineCentroid(const LowpassCoefficients& lp) {
    const double b = lp.b0 + lp.b1 + lp.b2, a = 1.0 - lp.a1 - lp.a2;
    const double groupDelay = (lp.b1 + 2.0 * lp.b2) / b - (-lp.a1 - 2.0 * lp.a2) / a;
    return 0.5 + groupDelay;
}

// Expected frame of the echo's centroid for a read position p at the start of the sweep.
double echoFrame(const FlangerEngine& e, float position) {
    return (lineCentroid(e.lowpass()) + e.controls().delayOffset - 2.0 - position) / 2.0;
}

// Without feedback, so that the first echo stands alone even at short delays.
Settings withoutFeedback(Settings s) {
    s[kParamFeedback] = 0.5f;
    return s;
}

TEST(EngineSound, ImpulseGivesDryCopyAndOneDelayedCopy) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        EngineRig rig(withoutFeedback(program.settings));
        rig->silenceNoiseForTesting();
        const Stereo in = impulse(600);
        const Stereo out = rig.run(in);
        const ControlValues c = rig->controls();
        // The sweep starts at its upper peak; Spread 1 mirrors the right channel.
        const float lfo = flanger::lfoValue(0);
        const double spread = program.settings[kParamSpread];
        const float positions[2] = {
            static_cast<float>((lfo + 0.5) * c.modDepth),
            static_cast<float>(((1 - 2 * spread) * lfo + 0.5) * c.modDepth)};
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const std::vector<float>& o = ch == 0 ? out.left : out.right;
            std::vector<double> wet(o.begin(), o.end());
            wet[0] -= c.dryGain;
            const double sum = std::accumulate(wet.begin(), wet.end(), 0.0);
            double moment = 0;
            for (size_t i = 0; i < wet.size(); ++i) moment += static_cast<double>(i) * wet[i];
            EXPECT_NEAR(sum, c.wetGain, 0.005 * c.wetGain);
            EXPECT_NEAR(moment / sum, echoFrame(rig.engine(), positions[ch]), 0.3);
            // Nothing arrives before the echo: the first 40 % of its delay is silent.
            const double first = echoFrame(rig.engine(), positions[ch]);
            for (size_t i = 1; i < first * 0.4; ++i) {
                EXPECT_EQ(wet[i], 0.0) << i;
            }
        }
        // The direct signal is the input at dryGain, exactly, while the echo is still on its way.
        if (echoFrame(rig.engine(), positions[0]) > 2) {
            EXPECT_EQ(out.left[0], c.dryGain);
        }
    }
}

TEST(EngineSound, FeedbackAddsABandPassedSecondEcho) {
    EngineRig rig(kBucketOnHead);  // Depth 0, Feedback 0.95: loop gain +0.855
    rig->silenceNoiseForTesting();
    const Stereo out = rig.run(impulse(600));
    const double first = echoFrame(rig.engine(), 0.0f);
    // The loop takes the read delay plus one sample; the band-pass removes the echo's DC.
    const double second = 2 * first + 1;
    // The peak within half the delay of each echo's expected frame.
    auto peakAround = [&](double centre) {
        int at = 0;
        for (int i = static_cast<int>(centre - first / 2);
             i <= static_cast<int>(centre + first / 2); ++i)
            if (std::fabs(out.left[i]) > std::fabs(out.left[at])) at = i;
        return at;
    };
    const int p1 = peakAround(first), p2 = peakAround(second);
    EXPECT_NEAR(p1, first, 1.5);
    EXPECT_NEAR(p2, second, 1.5);
    // Loop gain +0.855 times what the band-pass leaves of a pulse a few frames wide (about half).
    const double ratio = out.left[p2] / out.left[p1];
    EXPECT_GT(ratio, 0.855 * 0.3);
    EXPECT_LT(ratio, 0.855 * 0.7);

    // Without feedback the second echo is silence.
    Settings none = kBucketOnHead;
    none[kParamFeedback] = 0.5f;
    EngineRig plain(none);
    plain->silenceNoiseForTesting();
    const Stereo quiet = plain.run(impulse(600));
    for (int i = static_cast<int>(second) - 12; i < 600; ++i) {
        EXPECT_LT(std::fabs(quiet.left[i]), 1e-6f) << i;  // only the first echo's fading tail
    }
}

// Band-limited noise (a 4-tap average of white noise) so that the low-pass and the
// interpolation pass it nearly unchanged.
std::vector<float> burst(size_t frames, size_t length, unsigned seed) {
    std::vector<float> s(frames, 0.0f);
    NoiseGenerator g(seed);
    double history[4] = {};
    for (size_t i = 0; i < length; ++i) {
        history[i % 4] = g.next() - 0.5;
        s[i] = static_cast<float>((history[0] + history[1] + history[2] + history[3]) / 2);
    }
    return s;
}

TEST(EngineSound, NoiseBurstComesBackDelayedAtWetGain) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        Settings s = withoutFeedback(program.settings);
        s[kParamSpread] = 0.0f;
        EngineRig rig(s);
        rig->silenceNoiseForTesting();
        Stereo in(2048);
        in.left = in.right = burst(2048, 256, 11);
        const Stereo out = rig.run(in);
        const ControlValues c = rig->controls();
        const float position = static_cast<float>((flanger::lfoValue(0) + 0.5) * c.modDepth);
        // Align the wet part with the input, within a frame of the expected delay, which is
        // the echo frame less the line's own centroid.
        const double expected =
            echoFrame(rig.engine(), position) - lineCentroid(rig->lowpass()) / 2 + 0.25;
        std::vector<double> wet(out.size());
        for (size_t i = 0; i < wet.size(); ++i)
            wet[i] = out.left[i] - static_cast<double>(in.left[i]) * c.dryGain;
        int bestLag = -1;
        double bestCorrelation = -1;
        for (int lag = 0; lag < 400; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (size_t i = 0; i + lag < wet.size(); ++i) {
                xy += in.left[i] * wet[i + lag];
                xx += in.left[i] * in.left[i];
                yy += wet[i + lag] * wet[i + lag];
            }
            const double r = xy / std::sqrt(xx * yy);
            if (r > bestCorrelation) bestCorrelation = r, bestLag = lag;
        }
        EXPECT_NEAR(bestLag, expected, 1.0);
        EXPECT_GT(bestCorrelation, 0.9);
        double inEnergy = 0, wetEnergy = 0;
        for (size_t i = 0; i < wet.size(); ++i)
            inEnergy += in.left[i] * in.left[i], wetEnergy += wet[i] * wet[i];
        EXPECT_NEAR(std::sqrt(wetEnergy / inEnergy), c.wetGain, 0.05 * c.wetGain);
    }
}

}  // namespace
}  // namespace veltrim::test

// SPDX-License-Identifier: MIT
// Proves that the feedback loop cannot run away: at rates from just above 1,800 Hz up, with every
// factory program at full depth, Feedback at either end, free-running or synced to any tempo a
// host may send (sensible or not), white noise within +-1 comes out within 16 and finite, and a
// few samples of 1e30 leave the output finite. Also proves that the band-pass that keeps the loop
// bounded below 22,050 Hz is, from 22,050 Hz up, the one it always was, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "engine_rig.h"

namespace veltrim::test {
namespace {

// The sixteen factory programs.
const Settings kFactoryPrograms[] = {
    {0.8f, 0.6f, 0.5f, 0.85f, 0.5f, 0.8f, 1.0f, 1.0f},
    {0.5f, 0.9f, 0.3f, 0.2f, 0.5f, 0.8f, 1.0f, 0.0f},
    {0.4f, 0.8f, 0.5f, 0.15f, 0.5f, 0.8f, 1.0f, 0.0f},
    {0.3f, 0.5f, 0.8f, 0.1f, 0.5f, 0.8f, 1.0f, 0.0f},
    {0.2f, 0.95f, 0.5f, 0.7f, 0.5f, 0.8f, 1.0f, 0.0f},
    {0.6f, 0.7f, 1.0f, 0.6f, 0.5f, 0.8f, 1.0f, 0.0f},
    {0.4f, 0.65f, 0.3f, 0.0f, 0.7f, 0.8f, 1.0f, 1.0f},
    {0.1f, 1.0f, 0.5f, 0.75f, 1.0f, 0.7f, 1.0f, 0.0f},
    {0.7f, 0.7f, 0.7f, 0.5f, 0.5f, 0.8f, 1.0f, 1.0f},
    {0.5f, 0.1f, 1.0f, 0.05f, 0.5f, 0.8f, 0.0f, 1.0f},
    {0.3f, 0.3f, 1.0f, 0.5f, 0.5f, 0.8f, 1.0f, 1.0f},
    {0.6f, 0.5f, 0.0f, 0.95f, 1.0f, 0.8f, 1.0f, 0.0f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f},
};

// Free-running (0), then synced at two tempos hosts send and two no host sends.
constexpr double kTempos[] = {0.0, 120.0, 960.0, 1e6, 1e300};

// The loudest program at 44,100 Hz peaks near 4; a loop that runs away grows without bound.
constexpr float kBound = 16.0f;

// The largest magnitude in the outputs of `seconds` of white noise within +-1 at `rate`, in
// blocks of 256 frames with a running transport; infinity if any output is not finite. `spikes`
// puts samples of +-1e30 into the first blocks.
float loudest(const Settings& settings, double rate, double tempo, double seconds, bool spikes) {
    EngineRig rig(settings, rate);
    if (tempo == 0.0) rig.set(kParamSync, 0.0f);
    std::mt19937 random(static_cast<unsigned>(rate) ^ static_cast<unsigned>(settings[3] * 7));
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    constexpr int kFrames = 256;
    Stereo in(kFrames);
    float largest = 0.0f;
    double position = 0.0;
    for (int block = 0; block * kFrames < seconds * rate; ++block) {
        for (int i = 0; i < kFrames; ++i) {
            in.left[i] = white(random);
            in.right[i] = white(random);
        }
        if (spikes && block == 0)
            for (int i = 0; i < 5; ++i)
                in.left[i * 40] = in.right[i * 40 + 7] = i % 2 ? 1e30f : -1e30f;
        const TransportInfo transport{tempo, position};
        const Stereo out = rig.run(in, tempo == 0.0 ? nullptr : &transport);
        for (int i = 0; i < kFrames; ++i) {
            for (float v : {out.left[i], out.right[i]}) {
                if (!std::isfinite(v)) return INFINITY;
                largest = std::max(largest, std::fabs(v));
            }
        }
        position += kFrames;
    }
    return largest;
}

class FeedbackLoop : public testing::TestWithParam<double> {};

TEST_P(FeedbackLoop, StaysBoundedForEveryProgramFeedbackAndTempo) {
    const double rate = GetParam();
    for (size_t program = 0; program < std::size(kFactoryPrograms); ++program) {
        for (float feedback : {0.0f, 1.0f}) {
            for (double tempo : kTempos) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, program " << program << ", Feedback " << feedback
                             << ", tempo " << tempo);
                Settings s = kFactoryPrograms[program];
                s[kParamDepth] = 1.0f;
                s[kParamFeedback] = feedback;
                EXPECT_LE(loudest(s, rate, tempo, 1.0, false), kBound);
            }
        }
    }
}

TEST_P(FeedbackLoop, HugeInputSamplesLeaveTheOutputFinite) {
    const double rate = GetParam();
    for (size_t program = 0; program < std::size(kFactoryPrograms); ++program) {
        for (float feedback : {0.0f, 1.0f}) {
            for (double tempo : {0.0, 120.0}) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, program " << program << ", Feedback " << feedback
                             << ", tempo " << tempo);
                Settings s = kFactoryPrograms[program];
                s[kParamDepth] = 1.0f;
                s[kParamFeedback] = feedback;
                EXPECT_TRUE(std::isfinite(loudest(s, rate, tempo, 0.5, true)));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FeedbackLoop,
                         testing::Values(1801.0, 2000.0, 3000.0, 4000.0, 6000.0, 8000.0, 11025.0,
                                         16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0,
                                         192000.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

// From 22,050 Hz up the band-pass keeps its edges at 100 Hz and 8,000 Hz: its coefficients are
// those of the design with the centre and width fixed, bit for bit. With the low-pass, the
// control values and the per-sample step unchanged, so is every output sample at those rates.
TEST(FeedbackBandpass, IsUnchangedFrom22050HzUp) {
    const double w0 = 5619.8515625;         // single(sqrt(800000) x 2 pi)
    const double q0 = 0.11321863532066345;  // single(sqrt(800000) / 7900)
    for (double rate :
         {22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 768000.0}) {
        SCOPED_TRACE(rate);
        const double x0 = w0 * 0.5 / rate;
        const double k0 = static_cast<float>(std::cos(x0) / std::sin(x0));
        const double d0 = k0 * k0 + (k0 / q0 + 1.0);
        EngineRig rig(kYourSoundHere, rate);
        const BandpassCoefficients& bp = rig->bandpass();
        EXPECT_EQ(bp.b0, static_cast<float>((k0 / q0) / d0));
        EXPECT_EQ(bp.b1, 0.0f);
        EXPECT_EQ(bp.b2, static_cast<float>((-k0 / q0) / d0));
        EXPECT_EQ(bp.a1, static_cast<float>((2.0 - 2.0 * k0 * k0) / d0));
        EXPECT_EQ(bp.a2, static_cast<float>((k0 * k0 + (1.0 - k0 / q0)) / d0));
    }
}

// Below 22,050 Hz the upper edge is 8,000 x rate / 22,050 Hz: the filter has unity gain at the
// edges' geometric mean and about -3 dB at 100 Hz.
TEST(FeedbackBandpass, UpperEdgeFollowsTheRateBelow22050Hz) {
    for (double rate : {1801.0, 4000.0, 8000.0, 16000.0, 22049.0}) {
        SCOPED_TRACE(rate);
        EngineRig rig(kYourSoundHere, rate);
        const BandpassCoefficients& bp = rig->bandpass();
        auto decibels = [&](double hz) {
            const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
            const double b0 = bp.b0, b2 = bp.b2, a1 = bp.a1, a2 = bp.a2;
            const auto h = (b0 + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
            return 20.0 * std::log10(std::abs(h));
        };
        const double high = 8000.0 * rate / 22050.0;
        EXPECT_NEAR(decibels(std::sqrt(100.0 * high)), 0.0, 1e-3);
        EXPECT_NEAR(decibels(100.0), -3.2, 0.2);  // about -3 dB, warped a little too
        // The bilinear transform pulls the upper edge down, and nothing near Nyquist passes.
        EXPECT_LT(decibels(high), -3.0);
        EXPECT_LT(decibels(0.45 * rate), -12.0);
    }
}

}  // namespace
}  // namespace veltrim::test

// SPDX-License-Identifier: MIT
#include "tools/render/demo.h"

#include <cmath>
#include <numbers>

namespace veltrim::render {
namespace {

// The timeline, in seconds: four noise bursts, a chord, and silence for the feedback to ring.
constexpr double kBurstPeriod = 1.0;
constexpr double kBurstLength = 0.8;
constexpr int kBursts = 4;
constexpr double kChordStart = 4.0;
constexpr double kChordEnd = 7.5;
constexpr double kFade = 0.005;  // raised-cosine edges, so no click hides the sweep
constexpr double kChordRelease = 0.3;
constexpr double kNoiseLevel = 0.25;  // peaks stay below full scale after the flanger
constexpr double kNoteLevel = 0.06;
// A major across three octaves: A2, E3, A3, C#4, E4.
constexpr double kChordHz[5] = {110.0, 164.814, 220.0, 277.183, 329.628};

// A rising edge from 0 to 1 over `length` seconds, starting at `start`.
double ramp(double t, double start, double length) {
    if (t <= start) return 0.0;
    if (t >= start + length) return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (t - start) / length);
}

// The correction that removes most of a sawtooth's aliasing at its jump (PolyBLEP).
double polyBlep(double phase, double step) {
    if (phase < step) {
        const double x = phase / step;
        return x + x - x * x - 1.0;
    }
    if (phase > 1.0 - step) {
        const double x = (phase - 1.0) / step;
        return x * x + x + x + 1.0;
    }
    return 0.0;
}

}  // namespace

DemoSignal::DemoSignal() : totalFrames(static_cast<int64_t>(kSeconds * kSampleRate)) {}

float DemoSignal::next() {
    const double t = static_cast<double>(position) / kSampleRate;
    double sample = 0.0;

    // xorshift32 white noise, uniform in [-1, 1).
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    const double noise = noiseState / 2147483648.0 - 1.0;
    const int burst = static_cast<int>(t / kBurstPeriod);
    if (burst < kBursts) {
        const double start = burst * kBurstPeriod;
        const double gain =
            ramp(t, start, kFade) * (1.0 - ramp(t, start + kBurstLength - kFade, kFade));
        sample += kNoiseLevel * gain * noise;
    }

    if (t >= kChordStart && t < kChordEnd) {
        const double gain =
            ramp(t, kChordStart, 0.01) * (1.0 - ramp(t, kChordEnd - kChordRelease, kChordRelease));
        for (int note = 0; note < 5; ++note) {
            const double step = kChordHz[note] / kSampleRate;
            const double phase = sawPhase[note];
            sample += kNoteLevel * gain * (2.0 * phase - 1.0 - polyBlep(phase, step));
            sawPhase[note] = phase + step >= 1.0 ? phase + step - 1.0 : phase + step;
        }
    }
    ++position;
    return static_cast<float>(sample);
}

int DemoSignal::read(float* left, float* right, int count) {
    int done = 0;
    for (; done < count && position < totalFrames; ++done) left[done] = right[done] = next();
    return done;
}

}  // namespace veltrim::render

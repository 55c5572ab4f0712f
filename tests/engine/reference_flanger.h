// SPDX-License-Identifier: MIT
// A deliberately plain model of the flanger, written field by field from the design of the
// engine, for bit-exact comparison with the optimised FlangerEngine. It shares only the noise
// generator with the engine, so that both draw the same sequence.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/noise.h"
#include "engine/params.h"

namespace veltrim::test {

// Models a stereo flanger sample by sample: low-passed input goes into a ring buffer, a swept
// position is read back, mixed with the input, and band-passed into the feedback for the next
// sample. suspend must come first, since it sets the rate and scale from which updateControls
// derives the sweep. updateControls must then run whenever parameters or transport change, because
// processBlock does not call it. Arithmetic runs in double and is rounded to float when stored, so
// regrouping a sum or dropping a cast can change the last bit of the output.
struct ReferenceFlanger {
    // Parameters are plain floats here: the reference runs on one thread.
    std::array<float, kNumParams> params{};

    double sampleRate = 44100.0;
    uint32_t lfoIncrement = 0;
    // Next slot to write. The 16-bit type wraps from 65535 to 0, matching the 65,536 slots of each
    // buffer, so the indices need no bounds check.
    uint16_t writeIndex = 0;
    uint16_t delayOffset = 0;
    uint16_t syncNoteLength = 0;
    std::vector<float> delayBufferL = std::vector<float>(65536, 0.0f);
    std::vector<float> delayBufferR = std::vector<float>(65536, 0.0f);
    float delayScale = 0;
    // The low-pass A terms are stored negated and added in processSample; the band-pass A terms
    // keep their sign and are subtracted.
    float lowpassB0 = 0, lowpassB1 = 0, lowpassB2 = 0, lowpassA1 = 0, lowpassA2 = 0;
    float bandpassB0 = 0, bandpassB1 = 0, bandpassB2 = 0, bandpassA1 = 0, bandpassA2 = 0;
    // Z1 and Z2 hold the filter node of the previous pass and of the one before it, not past
    // inputs or outputs.
    float lowpassZ1L = 0, lowpassZ2L = 0, lowpassZ1R = 0, lowpassZ2R = 0;
    float bandpassZ1L = 0, bandpassZ2L = 0, bandpassZ1R = 0, bandpassZ2R = 0;
    float wetGain = 0, dryGain = 0, modDepth = 0;
    float feedbackL = 0, feedbackR = 0;
    uint32_t lfoPhase = 0;
    uint32_t syncPhase = 0;

    NoiseGenerator noise{1};
    bool noiseSilenced = false;

    // Reduces a whole number modulo 65,536; NaN and infinity give 0, since converting them to an
    // integer is undefined. fmod keeps the sign, so -3 needs the correction to become 65533, while
    // 65538 becomes 2.
    static uint16_t low16(double integral) {
        if (!std::isfinite(integral)) return 0;
        double m = std::fmod(integral, 65536.0);
        if (m < 0) m += 65536.0;
        return static_cast<uint16_t>(static_cast<int64_t>(m));
    }
    static uint32_t low32(double integral) {
        if (!std::isfinite(integral)) return 0;
        double m = std::fmod(integral, 4294967296.0);
        if (m < 0) m += 4294967296.0;
        return static_cast<uint32_t>(static_cast<int64_t>(m));
    }

    // The engine reset for a rate that the design serves.
    void suspend(double rate) {
        sampleRate = rate;
        writeIndex = 0;
        lfoPhase = 0;
        // Counts two slots per sample: at 44,100 Hz and D = 1, updateControls gets 65534 * 441 /
        // 32768, about 882 slots or 10 ms.
        delayScale = static_cast<float>((0.01 * sampleRate) / 32768.0);
        const float w = sampleRate >= 44100.0 ? 125664.0f : static_cast<float>(2.618 * sampleRate);
        const float q = 0.707f;
        // A quarter rather than a half, because the low-pass runs twice per sample and so at
        // double the rate.
        const double x = (static_cast<double>(w) / sampleRate) * 0.25;
        const float k = static_cast<float>(std::cos(x) / std::sin(x));
        const double kd = k;
        const double d = kd * kd + (kd / q + 1.0);
        // The B terms sum to 4 / d, and so does 1 - A1 - A2, which passes a constant input at gain
        // 1.
        lowpassB0 = static_cast<float>(1.0 / d);
        lowpassB1 = static_cast<float>(2.0 / d);
        lowpassB2 = static_cast<float>(1.0 / d);
        lowpassA1 = static_cast<float>((2.0 * kd * kd - 2.0) / d);
        lowpassA2 = static_cast<float>(-(kd * kd + (1.0 - kd / q)) / d);
        lowpassZ2L = lowpassZ2R = lowpassZ1L = lowpassZ1R = 0;
        // Edges at 100 Hz and 8,000 Hz, the upper one 8,000 x rate / 22,050 Hz below 22,050 Hz.
        const double high = sampleRate >= 22050.0 ? 8000.0 : 8000.0 * (sampleRate / 22050.0);
        // Geometric mean of the edges: about 894.4 Hz for 100 and 8,000 Hz, which makes q0 about
        // 894.4 / 7900 = 0.113.
        const double f0 = std::sqrt(100.0 * high);
        const float w0 = static_cast<float>(f0 * 2.0 * 3.14159265358979323846);
        const float q0 = static_cast<float>(f0 / (high - 100.0));
        const double x0 = static_cast<double>(w0) * 0.5 / sampleRate;
        const float k0 = static_cast<float>(std::cos(x0) / std::sin(x0));
        const double k0d = k0;
        const double d0 = k0d * k0d + (k0d / q0 + 1.0);
        bandpassB0 = static_cast<float>((k0d / q0) / d0);
        bandpassB1 = 0;
        bandpassB2 = static_cast<float>((-k0d / q0) / d0);
        bandpassA1 = static_cast<float>((2.0 - 2.0 * k0d * k0d) / d0);
        bandpassA2 = static_cast<float>((k0d * k0d + (1.0 - k0d / q0)) / d0);
        bandpassZ2L = bandpassZ2R = bandpassZ1L = bandpassZ1R = 0;
        std::fill(delayBufferL.begin(), delayBufferL.end(), 0.0f);
        std::fill(delayBufferR.begin(), delayBufferR.end(), 0.0f);
        feedbackL = feedbackR = 0;
        syncPhase = 0;
        syncNoteLength = 0;
    }

    struct Transport {
        double tempo;
        double samplePos;
    };

    void updateControls(const Transport* timeInfo) {
        const float D = static_cast<float>(0.01 * std::pow(100.0, static_cast<double>(params[0])));
        float F = static_cast<float>(0.05 * std::pow(200.0, static_cast<double>(params[1])));
        // Tempos above 999 beats per minute count as no time information.
        if (params[7] > 0.5f && timeInfo != nullptr && timeInfo->tempo <= 999.0) {
            // Example at tempo 120 with params[1] = 0.5: 384 / 120 rounds to k = 3, the largest
            // power of two within it is m = 2, and n = 4, so the note length is 16 * 2 = 32 and F
            // = 32 * 120 / 7680 = 0.5 Hz. A tempo of 0 gives k = 0, m = 1 and F = 0.
            const uint16_t k = low16(std::nearbyint(384.0 / timeInfo->tempo));
            const int n = static_cast<int>(std::nearbyint(8.0 * static_cast<double>(params[1])));
            uint16_t m = 1;
            if (k >= 1 && k <= 511)
                while (m * 2 <= k) m = static_cast<uint16_t>(m * 2);
            syncNoteLength = static_cast<uint16_t>((1 << n) * m);
            F = static_cast<float>(syncNoteLength * timeInfo->tempo / 7680.0);
            const uint32_t phase = low32(std::nearbyint(4294967296.0 * static_cast<double>(F) *
                                                        timeInfo->samplePos / sampleRate));
            // The phase is set only when the song position yields a new one; with a standing
            // transport the LFO runs on from where it is instead of being pulled back at each
            // call.
            if (phase != syncPhase) lfoPhase = phase;
            syncPhase = phase;
        }
        // Phase step per sample, with 2^32 as one cycle: 0.5 Hz at 44,100 Hz gives 48696.
        lfoIncrement = low32(std::nearbyint(4294967296.0 * static_cast<double>(F) / sampleRate));
        modDepth = static_cast<float>(65534.0 * static_cast<double>(params[2]) *
                                      static_cast<double>(D) * static_cast<double>(delayScale));
        // The extra 2 keeps the interpolated pair behind the write index: at full depth the
        // furthest read offset is delayOffset - 2, so the second slot of the pair is the newest
        // one written.
        delayOffset = static_cast<uint16_t>(low16(std::nearbyint(65534.0 * static_cast<double>(D) *
                                                                 static_cast<double>(delayScale))) +
                                            2);
        const double G = std::pow(31.622606821351591226, static_cast<double>(params[5]));
        wetGain = static_cast<float>(G * (0.063096 * static_cast<double>(params[4])));
        dryGain = static_cast<float>(G * ((1.0 - static_cast<double>(params[4])) * 0.063096));
    }

    void processSample(const float& inL, const float& inR, float& outL, float& outR) {
        using d = double;
        // One draw serves both channels and both passes. Drawing more or fewer numbers per sample
        // would shift the sequence against the engine's; the silenced value 0.5 makes the noise
        // exactly 0.
        const double r = noiseSilenced ? 0.5 : noise.next();
        const float noiseValue = static_cast<float>((r - 0.5) * 6e-8);
        for (int sub = 0; sub < 2; ++sub) {
            const float signalL = static_cast<float>((d(inL) + d(feedbackL)) + d(noiseValue));
            const float signalR = static_cast<float>((d(inR) + d(feedbackR)) + d(noiseValue));
            const float filterNodeL = static_cast<float>(
                (d(lowpassZ1L) * d(lowpassA1) + d(signalL)) + d(lowpassZ2L) * d(lowpassA2));
            const float filterNodeR = static_cast<float>(
                (d(lowpassZ1R) * d(lowpassA1) + d(signalR)) + d(lowpassZ2R) * d(lowpassA2));
            const float lowpassOutL =
                static_cast<float>((d(filterNodeL) * d(lowpassB0) + d(lowpassZ1L) * d(lowpassB1)) +
                                   d(lowpassZ2L) * d(lowpassB2));
            const float lowpassOutR =
                static_cast<float>((d(filterNodeR) * d(lowpassB0) + d(lowpassZ1R) * d(lowpassB1)) +
                                   d(lowpassZ2R) * d(lowpassB2));
            lowpassZ2L = lowpassZ1L;
            lowpassZ2R = lowpassZ1R;
            lowpassZ1L = filterNodeL;
            lowpassZ1R = filterNodeR;
            delayBufferL[writeIndex] = lowpassOutL;
            delayBufferR[writeIndex] = lowpassOutR;
            writeIndex = static_cast<uint16_t>(writeIndex + 1);
        }
        // Turns the phase into a triangle: phase 0 gives 0.5, half a cycle gives -0.5.
        const auto lfoCentred = static_cast<int32_t>(lfoPhase - 2147483648u);
        float lfoValue = static_cast<float>(std::fabs(d(lfoCentred) / 2147483648.0) - 0.5);
        lfoPhase += lfoIncrement;
        const float lfoMagnitude = std::fabs(lfoValue);
        // Rounds the triangle's tips. At 0.5 the excess is 0.05, the ratio 0.22 and the gain
        // 0.9516, giving 0.4758; the factor 1.05 below brings that to about 0.4996, so the read
        // position stays within 0 to modDepth.
        if (d(lfoMagnitude) > 0.45) {
            const float lfoExcess = static_cast<float>(d(lfoMagnitude) - 0.45);
            const double ratio = 2.2 * d(lfoExcess) / d(lfoMagnitude);
            const float lfoShapeGain = static_cast<float>(1.0 - ratio * ratio);
            lfoValue = static_cast<float>(d(lfoValue) * d(lfoShapeGain));
        }
        lfoValue = static_cast<float>(1.05 * d(lfoValue));

        float readPosition = static_cast<float>((d(lfoValue) + 0.5) * d(modDepth));
        uint16_t readOffset =
            static_cast<uint16_t>(static_cast<int64_t>(std::nearbyint(d(readPosition))));
        // A larger offset means a shorter delay, as it moves the read towards the write index.
        // Wrapping to 16 bits handles reads across the buffer's end.
        uint16_t readIndex = static_cast<uint16_t>(writeIndex - delayOffset + readOffset);
        uint16_t readIndexNext = static_cast<uint16_t>(readIndex + 1);
        float readFraction = static_cast<float>(d(readPosition) - d(readOffset));
        const float signalL =
            static_cast<float>((1.0 - d(readFraction)) * d(delayBufferL[readIndex]) +
                               d(delayBufferL[readIndexNext]) * d(readFraction));

        const double spread = params[6];
        // The right sweep equals the left at spread 0, stands still at the centre at 0.5 and
        // mirrors it at 1.
        readPosition = static_cast<float>(((1.0 - spread * 2.0) * d(lfoValue) + 0.5) * d(modDepth));
        readOffset = static_cast<uint16_t>(static_cast<int64_t>(std::nearbyint(d(readPosition))));
        readIndex = static_cast<uint16_t>(writeIndex - delayOffset + readOffset);
        readIndexNext = static_cast<uint16_t>(readIndex + 1);
        readFraction = static_cast<float>(d(readPosition) - d(readOffset));
        const float signalR =
            static_cast<float>((1.0 - d(readFraction)) * d(delayBufferR[readIndex]) +
                               d(delayBufferR[readIndexNext]) * d(readFraction));

        outL = static_cast<float>(d(signalL) * d(wetGain) + d(inL) * d(dryGain));
        outR = static_cast<float>(d(signalR) * d(wetGain) + d(inR) * d(dryGain));

        const float filterNodeL = static_cast<float>((d(signalL) - d(bandpassZ1L) * d(bandpassA1)) -
                                                     d(bandpassZ2L) * d(bandpassA2));
        const float filterNodeR = static_cast<float>((d(signalR) - d(bandpassZ1R) * d(bandpassA1)) -
                                                     d(bandpassZ2R) * d(bandpassA2));
        feedbackL =
            static_cast<float>((d(filterNodeL) * d(bandpassB0) + d(bandpassZ1L) * d(bandpassB1)) +
                               d(bandpassZ2L) * d(bandpassB2));
        feedbackR =
            static_cast<float>((d(filterNodeR) * d(bandpassB0) + d(bandpassZ1R) * d(bandpassB1)) +
                               d(bandpassZ2R) * d(bandpassB2));
        bandpassZ2L = bandpassZ1L;
        bandpassZ2R = bandpassZ1R;
        bandpassZ1L = filterNodeL;
        bandpassZ1R = filterNodeR;
        const double feedback = params[3];
        // Maps 0..1 to a gain of -0.95..0.95: 0.5 switches the feedback off, 0.75 gives 0.475.
        // This has to follow the band-pass, whose state does not include the gain.
        feedbackL = static_cast<float>(((feedback - 0.5) * d(feedbackL) * 2.0) * 0.95);
        feedbackR = static_cast<float>(((feedback - 0.5) * d(feedbackR) * 2.0) * 0.95);
    }

    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int frames,
                      bool accumulate) {
        for (int i = 0; i < frames; ++i) {
            // Locals hold the result so that both inputs are read before either output is written,
            // which lets the buffers overlap sample for sample.
            float l, r;
            processSample(inL[i], inR[i], l, r);
            outL[i] = accumulate ? outL[i] + l : l;
            outR[i] = accumulate ? outR[i] + r : r;
        }
    }
};

}  // namespace veltrim::test

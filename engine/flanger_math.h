// SPDX-License-Identifier: MIT
// The flanger's exact arithmetic building blocks: rounding, wrapping and the shaped sweep.
//
// Every formula is evaluated in double and rounded to float only where the result is stored;
// integers are the nearest integer with ties to even, and 16- and 32-bit values wrap.
#pragma once

#include <cmath>
#include <cstdint>

namespace veltrim::flanger {

// Rounds to nearest, ties to even, like std::nearbyint in the default rounding mode (which the
// product never changes), but without a library call: adding and removing 2^52 leaves exactly
// the nearest integer, and copysign keeps the sign of a zero result.
inline double nearest(double x) noexcept {
    constexpr double kShift = 4503599627370496.0;  // 2^52: from here on every double is integral
    if (!(std::fabs(x) < kShift)) return x;        // integral already, infinite or NaN
    const double r = x >= 0.0 ? (x + kShift) - kShift : (x - kShift) + kShift;
    return std::copysign(r, x);
}

// Below 2^63 in magnitude an integer-valued double converts to int64 exactly, and the unsigned
// conversion of that keeps its residue: the common case without a library call.
inline constexpr double kInt64Range = 9223372036854775808.0;  // 2^63

// An integer-valued double reduced modulo 2^16 or 2^32 (Unsigned uint16_t or uint32_t);
// non-finite values give 0. fmod is exact, and going through a signed intermediate avoids
// converting a negative double to unsigned.
template <class Unsigned>
inline Unsigned wrapUnsigned(double integral) noexcept {
    if (std::fabs(integral) < kInt64Range)
        return static_cast<Unsigned>(static_cast<int64_t>(integral));
    if (!std::isfinite(integral)) return 0;
    constexpr double kModulus = 1.0 + static_cast<double>(static_cast<Unsigned>(-1));
    double m = std::fmod(integral, kModulus);
    if (m < 0.0) m += kModulus;
    return static_cast<Unsigned>(static_cast<int64_t>(m));
}
inline uint16_t wrapU16(double integral) noexcept {
    return wrapUnsigned<uint16_t>(integral);
}
inline uint32_t wrapU32(double integral) noexcept {
    return wrapUnsigned<uint32_t>(integral);
}

// Noise of at most 3e-8 on the write path keeps the recursive filters out of subnormal numbers.
inline constexpr double kNoiseAmplitude = 6e-8;
// The noise term of a frame from its uniform value in [0, 1).
inline float noiseValue(double uniform) noexcept {
    return static_cast<float>((uniform - 0.5) * kNoiseAmplitude);
}
// Feedback gain is (Feedback - 0.5) x 2 x 0.95: +-0.95 at the ends, none at the middle.
inline constexpr double kFeedbackLimit = 0.95;

// Peak softening of the sweep: within 0.05 of either peak the triangle is bent so that its slope
// falls to 0.08 of the straight part at the peak; 1.05 then scales the wave to +-0.49959.
inline constexpr double kLfoShapeThreshold = 0.45;
inline constexpr double kLfoShapeCurve = 2.2;
inline constexpr double kLfoScale = 1.05;

// Shaped LFO output for a phase (2^32 is one cycle): +0.49959 at 0, 0 at 2^30, -0.49959 at 2^31.
inline float lfoValue(uint32_t phase) noexcept {
    const auto centred = static_cast<int32_t>(phase - 0x80000000u);
    float value = static_cast<float>(std::fabs(centred / 2147483648.0) - 0.5);
    const float magnitude = std::fabs(value);
    if (magnitude > kLfoShapeThreshold) {
        const float excess = static_cast<float>(magnitude - kLfoShapeThreshold);
        const double bend = kLfoShapeCurve * excess / magnitude;
        const float gain = static_cast<float>(1.0 - bend * bend);
        value = static_cast<float>(static_cast<double>(value) * gain);
    }
    return static_cast<float>(kLfoScale * value);
}

// A read position split into the nearest cell and the signed fraction in [-0.5, 0.5] beside it.
struct ReadPoint {
    uint16_t offset;
    float fraction;
};

inline ReadPoint readPoint(float position) noexcept {
    const double rounded = nearest(static_cast<double>(position));
    // Positions lie in [0, 65535]; the int64 step keeps any other value defined.
    const auto offset =
        static_cast<uint16_t>(static_cast<int64_t>(std::isfinite(rounded) ? rounded : 0.0));
    return {offset, static_cast<float>(position - static_cast<double>(offset))};
}

// The straight line through two neighbouring cells at the fraction (extrapolated when negative).
inline float interpolate(float cell, float nextCell, float fraction) noexcept {
    return static_cast<float>((1.0 - fraction) * cell + static_cast<double>(nextCell) * fraction);
}

// Tempo multiplier M(k): the largest power of two not above k for 1 <= k <= 511, else 1.
inline uint16_t tempoMultiplier(uint16_t k) noexcept {
    if (k == 0 || k >= 512) return 1;
    uint16_t m = 1;
    while (static_cast<uint16_t>(m * 2) <= k) m = static_cast<uint16_t>(m * 2);
    return m;
}

// The sync rate, L / 128 cycles per beat: 2^n x M(k), n from the Rate knob, M from the tempo.
inline uint16_t syncNoteLength(float rate, double tempo) noexcept {
    const uint16_t k = wrapU16(nearest(384.0 / tempo));
    double n = nearest(8.0 * static_cast<double>(rate));
    n = n >= 0.0 ? (n <= 8.0 ? n : 8.0) : 0.0;
    return static_cast<uint16_t>((1u << static_cast<int>(n)) * tempoMultiplier(k));
}

}  // namespace veltrim::flanger

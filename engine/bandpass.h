// SPDX-License-Identifier: MIT
// The band-pass of the feedback path, in one place: its design for a sample rate, its step for one
// channel (the per-sample step's) and for both channels as the two lanes of a register (the frame
// kernels'), and what the paired kernels assume of it. A change to the feedback filter is made
// here, and in the plain model that the tests hold the engine against.
//
// Direct form II with input u, node v and the two previous nodes z1, z2:
//   v = (u - z1 a1) - z2 a2,  y = (v b0 + z1 b1) + z2 b2,  then z2 = z1, z1 = v;
// each sum in double, v and y rounded to single where they are stored.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <numbers>

namespace veltrim::bandpass {

// Singles held in doubles, stored as they are: the recurrence subtracts a1 and a2.
struct Coefficients {
    double b0, b1, b2, a1, a2;
};

// The prototype's -3 dB edges lie at 100 Hz and 8,000 Hz, its centre at their geometric mean.
// Below 22,050 Hz the upper edge falls with the rate, keeping the 0.36 x rate it has there: near
// the top of the band the reads that extrapolate between cells gain up to 1.58, and with the band
// reaching up there the loop's gain would pass 1 (from about 2,300 to 8,000 Hz it did).
inline constexpr double kLowEdge = 100.0;
inline constexpr double kHighEdge = 8000.0;
inline constexpr double kFullBandRate = 22050.0;

// The bilinear transform of (s/Q0) / (s^2 + s/Q0 + 1), prewarped at the centre. K0 and the
// prototype's centre (rad/s) and Q0 are rounded to single; b1 is always 0.
inline Coefficients design(double rate) noexcept {
    const double high = rate >= kFullBandRate ? kHighEdge : kHighEdge * (rate / kFullBandRate);
    const double centre = std::sqrt(kLowEdge * high);
    const double w0 = static_cast<float>(centre * 2.0 * std::numbers::pi);
    const double q0 = static_cast<float>(centre / (high - kLowEdge));
    const double x0 = w0 * 0.5 / rate;
    const double k0 = static_cast<float>(std::cos(x0) / std::sin(x0));
    const double d0 = k0 * k0 + (k0 / q0 + 1.0);
    return {static_cast<float>((k0 / q0) / d0), 0.0, static_cast<float>((-k0 / q0) / d0),
            static_cast<float>((2.0 - 2.0 * k0 * k0) / d0),
            static_cast<float>((k0 * k0 + (1.0 - k0 / q0)) / d0)};
}

// One channel's step: returns y. The states are singles held in doubles.
inline double step(double u, double& z1, double& z2, const Coefficients& c) noexcept {
    const double v = static_cast<float>((u - z1 * c.a1) - z2 * c.a2);
    const double y = static_cast<float>((v * c.b0 + z1 * c.b1) + z2 * c.b2);
    z2 = z1;
    z1 = v;
    return y;
}

// The coefficients as the frame kernels hold them: widened to double, each in both lanes.
struct Lanes {
    __m128d b0, b1, b2, a1, a2;
};
inline Lanes lanes(const Coefficients& c) noexcept {
    return {_mm_set1_pd(c.b0), _mm_set1_pd(c.b1), _mm_set1_pd(c.b2), _mm_set1_pd(c.a1),
            _mm_set1_pd(c.a2)};
}

// Both channels' step, left in the low lane and right in the high one: the same operations as
// step (each product is of two singles, exact in double). Returns y; `node` receives v, whose
// range the bit-rounding kernels check.
inline __m128d stepLanes(__m128d u, __m128d& z1, __m128d& z2, const Lanes& c,
                         __m128d& node) noexcept {
    auto single = [](__m128d x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); };
    node = single(_mm_sub_pd(_mm_sub_pd(u, _mm_mul_pd(z1, c.a1)), _mm_mul_pd(z2, c.a2)));
    const __m128d y = single(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(node, c.b0), _mm_mul_pd(z1, c.b1)), _mm_mul_pd(z2, c.b2)));
    z2 = z1;
    z1 = node;
    return y;
}

// The paired kernels step the band-pass in the lower half of 256-bit registers whose upper half
// steps the low-pass, one sequence of instructions for both: (x c + t) + z d. The band-pass node
// takes that form with c = -a1 and d = -a2 (formed as 0 - a, so that the products keep their
// signs exactly); the double-step kernels form the output as (z2 b2 + v b0) with no z1 b1 term,
// which holds only where b1 = 0, as the design gives (their variants are bilinearOnly and the
// dispatch checks it).
inline __m128d negated(__m128d a) noexcept {
    return _mm_sub_pd(_mm_setzero_pd(), a);
}

}  // namespace veltrim::bandpass

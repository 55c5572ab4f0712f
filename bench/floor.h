// SPDX-License-Identifier: MIT
// The floor under the engine: the exact recursion alone, as a stereo processor that the
// benchmarks run side by side with the engine and the peers. Per frame it forms the input signal
// from the input and the feedback, steps the low-pass twice (nodes rounded to single on their
// bits, as the fastest kernels do, and the two cells rounded to single as stored), steps the
// band-pass on the mean of the two cells of the frame four back (the kernels run it that far
// ahead) and rounds the feedback: no delay line, no sweep, no plan, no mix. With `behind` below
// 4, the band-pass takes the cells of the frame that many back instead: the chain that reads so
// close behind their writes make, where the steps of the frames between wait for each other
// (0: a frame's read waits for its own writes, as at the shortest delays). Its
// output is the frame's second cell. The two channels are the lanes of one register. AVX2
// processors only (available() says).
#pragma once

#include <immintrin.h>

#include <cmath>

#include "engine/bandpass.h"
#include "engine/flanger_engine.h"
#include "engine/flanger_math.h"

namespace veltrim::bench {

class Floor {
  public:
    static bool available() {
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }

    // The filters of the engine at `rate` (below 44,100 Hz the low-pass follows the rate), and
    // the feedback gain of Feedback `feedback`.
    explicit Floor(double rate = 44100.0, double feedback = 0.8, int behind = 4) : behind_(behind) {
        const LowpassCoefficients lp = FlangerEngine::lowpassDesign(rate);
        lp_[0] = lp.b0;
        lp_[1] = lp.b1;
        lp_[2] = lp.b2;
        lp_[3] = lp.a1;
        lp_[4] = lp.a2;
        bp_ = bandpass::design(rate);
        gain_ = (feedback - 0.5) * 2.0 * flanger::kFeedbackLimit;
    }

    void process(const float* inL, const float* inR, float* outL, float* outR, int frames) {
        switch (behind_) {
            case 0:
                return run<0>(inL, inR, outL, outR, frames);
            case 1:
                return run<1>(inL, inR, outL, outR, frames);
            case 2:
                return run<2>(inL, inR, outL, outR, frames);
            default:
                return run<4>(inL, inR, outL, outR, frames);
        }
    }

  private:
    template <int Behind>
    __attribute__((target("avx2,fma"))) void run(const float* inL, const float* inR, float* outL,
                                                 float* outR, int frames) {
        auto single = [](__m128d v) __attribute__((target("avx2,fma"), always_inline)) {
            return _mm_cvtps_pd(_mm_cvtpd_ps(v));
        };
        // Half a unit of the last kept bit added, the bits below it cleared.
        auto singleBits = [](__m128d v) __attribute__((target("avx2,fma"), always_inline)) {
            const __m128i bits = _mm_add_epi64(_mm_castpd_si128(v), _mm_set1_epi64x(0x10000000));
            return _mm_castsi128_pd(_mm_and_si128(bits, _mm_set1_epi64x(~int64_t{0x1FFFFFFF})));
        };
        const __m128d b0 = _mm_set1_pd(lp_[0]), b1 = _mm_set1_pd(lp_[1]), b2 = _mm_set1_pd(lp_[2]);
        const __m128d a1 = _mm_set1_pd(lp_[3]), a2 = _mm_set1_pd(lp_[4]);
        const bandpass::Lanes bp = bandpass::lanes(bp_);
        const __m128d gain = _mm_set1_pd(gain_);
        __m128d z1 = _mm_load_pd(state_.z1), z2 = _mm_load_pd(state_.z2);
        __m128d bz1 = _mm_load_pd(state_.bz1), bz2 = _mm_load_pd(state_.bz2);
        __m128d feedback = _mm_load_pd(state_.feedback);
        __m128d older[4];
        for (int k = 0; k < 4; ++k) older[k] = _mm_load_pd(state_.older[k]);
        for (int i = 0; i < frames; ++i) {
            const __m128d in =
                _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i)));
            const __m128d signal = single(_mm_add_pd(in, feedback));
            const __m128d node0 =
                singleBits(_mm_add_pd(_mm_fmadd_pd(z1, a1, signal), _mm_mul_pd(z2, a2)));
            const __m128d node1 =
                singleBits(_mm_add_pd(_mm_fmadd_pd(node0, a1, signal), _mm_mul_pd(z1, a2)));
            const __m128d cell1 = single(
                _mm_add_pd(_mm_fmadd_pd(node1, b0, _mm_mul_pd(node0, b1)), _mm_mul_pd(z1, b2)));
            const __m128d cell0 =
                single(_mm_add_pd(_mm_fmadd_pd(node0, b0, _mm_mul_pd(z1, b1)), _mm_mul_pd(z2, b2)));
            z2 = node0;
            z1 = node1;
            const __m128d mean = _mm_mul_pd(_mm_add_pd(cell0, cell1), _mm_set1_pd(0.5));
            __m128d node;
            const __m128d band = bandpass::stepLanes(Behind == 0 ? mean : older[(i - Behind) & 3],
                                                     bz1, bz2, bp, node);
            older[i & 3] = mean;
            feedback = single(_mm_mul_pd(band, gain));
            const __m128 out = _mm_cvtpd_ps(cell1);
            _mm_store_ss(outL + i, out);
            _mm_store_ss(outR + i, _mm_shuffle_ps(out, out, 1));
        }
        _mm_store_pd(state_.z1, z1);
        _mm_store_pd(state_.z2, z2);
        _mm_store_pd(state_.bz1, bz1);
        _mm_store_pd(state_.bz2, bz2);
        _mm_store_pd(state_.feedback, feedback);
        for (int k = 0; k < 4; ++k) _mm_store_pd(state_.older[k], older[k]);
    }

    int behind_;
    double lp_[5];
    bandpass::Coefficients bp_;
    double gain_;
    struct alignas(16) State {
        double z1[2], z2[2], bz1[2], bz2[2], feedback[2], older[4][2];
    } state_{};
};

}  // namespace veltrim::bench

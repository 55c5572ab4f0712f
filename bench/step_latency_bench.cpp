// SPDX-License-Identifier: MIT
// The latency of one step of the filters' recursions, in the forms the frame kernels could take,
// on this processor: the floor under any kernel, since the low-pass takes two such steps per
// frame, one after the other. Each case runs a chain of 4,096 dependent steps in 256-bit
// registers; the time per step is the latency of the chain's operations together with any delay
// the processor adds between its integer and floating-point units. The chain of plain adds is the
// yardstick: a double add takes 3 cycles on Zen 3 and 4 on Intel's cores since Skylake, so
// ns/step over that case's ns/step gives a step's cycles.
//   BM_Step/0  add                       x + c
//   BM_Step/1  product and sum           (x a + s) + z d, the exact form before rounding
//   BM_Step/2  rounded on the bits       the above, + half a unit, bits below it cleared
//   BM_Step/3  ties to even on the bits  the above with the kept bit added (no tie check needed)
//   BM_Step/4  rounded by conversions    the above through single and back (cvtpd2ps, cvtps2pd)
//   BM_Step/5  reassociated              x a + (s + z d), + half a unit, bits cleared: one fused
//                                        step on the chain, but not the model's order of sums
//   BM_Step/6  bits cleared only         (x a + s) + z d, bits below the kept ones cleared
// Only AVX2 processors run it (others skip every case).
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>

namespace {

constexpr int kSteps = 4096;

#define VELTRIM_AVX2 __attribute__((target("avx2,fma")))

// The chain's start and constants come from memory, so that the compiler can fold nothing.
struct Inputs {
    double start = 0.75, a = 0.5, s = 0.25, z = 0.125, d = -0.0625, c = 1e-300;
};

// Runs the chain of `step` (x -> next x) and returns its last value.
template <class Step>
VELTRIM_AVX2 __attribute__((noinline)) double chain(const Inputs& in, Step step) {
    __m256d x = _mm256_set1_pd(in.start);
    for (int i = 0; i < kSteps; ++i) {
        x = step(x);
        // Keeps the steps apart: no step may be merged with the next.
        __asm__("" : "+x"(x));
    }
    return _mm256_cvtsd_f64(x);
}

VELTRIM_AVX2 double runCase(int form, const Inputs& in) {
    const __m256d a = _mm256_set1_pd(in.a), s = _mm256_set1_pd(in.s), z = _mm256_set1_pd(in.z),
                  d = _mm256_set1_pd(in.d), c = _mm256_set1_pd(in.c);
    const __m256i halfUnit = _mm256_set1_epi64x(0x10000000),
                  justUnder = _mm256_set1_epi64x(0x0FFFFFFF), one = _mm256_set1_epi64x(1);
    const __m256d kept = _mm256_castsi256_pd(_mm256_set1_epi64x(~int64_t{0x1FFFFFFF}));
    const __m256d zd = _mm256_mul_pd(z, d);
    auto sum = [&](__m256d x) VELTRIM_AVX2 { return _mm256_add_pd(_mm256_fmadd_pd(x, a, s), zd); };
    auto bits = [&](__m256d x) VELTRIM_AVX2 { return _mm256_castpd_si256(x); };
    auto clear = [&](__m256i u)
                     VELTRIM_AVX2 { return _mm256_and_pd(_mm256_castsi256_pd(u), kept); };
    switch (form) {
        case 0:
            return chain(in, [&](__m256d x) VELTRIM_AVX2 { return _mm256_add_pd(x, c); });
        case 1:
            return chain(in, sum);
        case 2:
            return chain(in, [&](__m256d x) VELTRIM_AVX2 {
                return clear(_mm256_add_epi64(bits(sum(x)), halfUnit));
            });
        case 3:
            return chain(in, [&](__m256d x) VELTRIM_AVX2 {
                const __m256i u = bits(sum(x));
                const __m256i keptBit = _mm256_and_si256(_mm256_srli_epi64(u, 29), one);
                return clear(_mm256_add_epi64(_mm256_add_epi64(u, justUnder), keptBit));
            });
        case 4:
            return chain(in, [&](__m256d x)
                                 VELTRIM_AVX2 { return _mm256_cvtps_pd(_mm256_cvtpd_ps(sum(x))); });
        case 5: {
            const __m256d t = _mm256_add_pd(s, zd);
            return chain(in, [&](__m256d x) VELTRIM_AVX2 {
                return clear(_mm256_add_epi64(bits(_mm256_fmadd_pd(x, a, t)), halfUnit));
            });
        }
        default:
            return chain(in, [&](__m256d x) VELTRIM_AVX2 { return _mm256_and_pd(sum(x), kept); });
    }
}

void BM_Step(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
        state.SkipWithError("this processor has no AVX2 and FMA");
        return;
    }
    const int form = static_cast<int>(state.range(0));
    Inputs in;
    benchmark::DoNotOptimize(in);
    for (auto _ : state) benchmark::DoNotOptimize(runCase(form, in));
    state.SetItemsProcessed(state.iterations() * kSteps);
    state.counters["ns/step"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSteps,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Step)->DenseRange(0, 6)->ArgName("form");

}  // namespace

BENCHMARK_MAIN();

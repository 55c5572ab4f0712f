// SPDX-License-Identifier: MIT
// The frame kernels: one loop (frame_kernel.inc), compiled for SSE2 and for AVX2 with FMA. The
// AVX2 copies carry the instruction set as a function attribute, so that nothing else in the
// library is built for it and the engine picks them only on processors that have it.
#include "engine/frame_kernels.h"

// GCC 12's AVX-512 headers start the results of many intrinsics from an undefined value, which
// its flow analysis then reports as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <initializer_list>

#include "engine/flanger_math.h"

namespace veltrim::frames {

namespace {

using flanger::kFeedbackLimit;
using flanger::kNoiseAmplitude;

namespace sse2 {
#define VELTRIM_KERNEL_TARGET
#define VELTRIM_KERNEL_FUSED 0
#define VELTRIM_KERNEL_WIDE 0
#define VELTRIM_KERNEL_BIT_ROUNDING 0
#define VELTRIM_KERNEL_PLAN 1
#include "engine/frame_kernel.inc"
#undef VELTRIM_KERNEL_TARGET
#undef VELTRIM_KERNEL_FUSED
#undef VELTRIM_KERNEL_WIDE
#undef VELTRIM_KERNEL_BIT_ROUNDING
#undef VELTRIM_KERNEL_PLAN
}  // namespace sse2

namespace fused {
#define VELTRIM_KERNEL_TARGET __attribute__((target("avx2,fma")))
#define VELTRIM_KERNEL_FUSED 1
#define VELTRIM_KERNEL_WIDE 0
#define VELTRIM_KERNEL_BIT_ROUNDING 0
#define VELTRIM_KERNEL_PLAN 1
#include "engine/frame_kernel.inc"
#undef VELTRIM_KERNEL_TARGET
#undef VELTRIM_KERNEL_FUSED
#undef VELTRIM_KERNEL_WIDE
#undef VELTRIM_KERNEL_BIT_ROUNDING
#undef VELTRIM_KERNEL_PLAN
}  // namespace fused

namespace fusedBits {
#define VELTRIM_KERNEL_TARGET __attribute__((target("avx2,fma")))
#define VELTRIM_KERNEL_FUSED 1
#define VELTRIM_KERNEL_WIDE 0
#define VELTRIM_KERNEL_BIT_ROUNDING 1
#define VELTRIM_KERNEL_PLAN 0
#include "engine/frame_kernel.inc"
#undef VELTRIM_KERNEL_PLAN
#undef VELTRIM_KERNEL_TARGET
#undef VELTRIM_KERNEL_FUSED
#undef VELTRIM_KERNEL_WIDE
#undef VELTRIM_KERNEL_BIT_ROUNDING
}  // namespace fusedBits

// The bit-rounding kernels and the plan once more where AVX-512 is there. The kernels keep their
// 256-bit instructions, but with 32 vector registers instead of 16 the two-frame kernel keeps the
// results that wait for the next loop step in registers. The plan takes sixteen frames at a
// time in 512-bit registers.
#if defined(__clang__)
#define VELTRIM_WIDE_TARGET __attribute__((target("avx2,fma,avx512f,avx512vl")))
#else
#define VELTRIM_WIDE_TARGET \
    __attribute__((target("avx2,fma,avx512f,avx512vl,prefer-vector-width=256")))
#endif
namespace wideBits {
#define VELTRIM_KERNEL_TARGET VELTRIM_WIDE_TARGET
#define VELTRIM_KERNEL_FUSED 1
#define VELTRIM_KERNEL_WIDE 1
#define VELTRIM_KERNEL_BIT_ROUNDING 1
#define VELTRIM_KERNEL_PLAN 1
#include "engine/frame_kernel.inc"
#undef VELTRIM_KERNEL_PLAN
#undef VELTRIM_KERNEL_TARGET
#undef VELTRIM_KERNEL_FUSED
#undef VELTRIM_KERNEL_WIDE
#undef VELTRIM_KERNEL_BIT_ROUNDING
}  // namespace wideBits
#undef VELTRIM_WIDE_TARGET

}  // namespace

int planSse2(ChunkPlan& plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
             NoiseGenerator& noise) noexcept {
    return sse2::plan(plan, frames, in, lfoPhase, noise);
}

int planFused(ChunkPlan& plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
              NoiseGenerator& noise) noexcept {
    return fused::plan(plan, frames, in, lfoPhase, noise);
}

int planWide(ChunkPlan& plan, int frames, const PlanInput& in, uint32_t& lfoPhase,
             NoiseGenerator& noise) noexcept {
    return wideBits::plan(plan, frames, in, lfoPhase, noise);
}

void runSse2(History& history, const ChunkPlan& plan, int frames, int readLag,
             const Coefficients& c, const Lines& lines) noexcept {
    if (readLag >= kReadLead)
        sse2::run<kReadLead>(history, plan, frames, c, lines);
    else
        sse2::run<0>(history, plan, frames, c, lines);
}

void runFused(History& history, const ChunkPlan& plan, int frames, int readLag,
              const Coefficients& c, const Lines& lines) noexcept {
    if (readLag >= kReadLead)
        fused::run<kReadLead>(history, plan, frames, c, lines);
    else
        fused::run<0>(history, plan, frames, c, lines);
}

bool runFusedBitRounding(History& history, const ChunkPlan& plan, int frames, int readLag,
                         const Coefficients& c, const Lines& lines) noexcept {
    return fusedBits::runBitRounding(history, plan, frames, readLag, c, lines);
}

bool runWideBitRounding(History& history, const ChunkPlan& plan, int frames, int readLag,
                        const Coefficients& c, const Lines& lines) noexcept {
    return wideBits::runBitRounding(history, plan, frames, readLag, c, lines);
}

uint32_t largestMagnitudeBitsSse2(const float* left, const float* right, int count) noexcept {
    return sse2::largestMagnitudeBits(left, right, count);
}

uint32_t largestMagnitudeBitsFused(const float* left, const float* right, int count) noexcept {
    return fused::largestMagnitudeBits(left, right, count);
}

uint32_t largestMagnitudeBitsWide(const float* left, const float* right, int count) noexcept {
    return wideBits::largestMagnitudeBits(left, right, count);
}

bool fusedKernelsAvailable() noexcept {
    // Reads what the run-time start-up found (no lock, unlike a static local).
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool wideKernelsAvailable() noexcept {
    return fusedKernelsAvailable() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512vl");
}

}  // namespace veltrim::frames

// SPDX-License-Identifier: MIT
// The frame kernels of frame_kernels_avx2.cpp built once more for processors with AVX-512 (F and
// VL): the same source, with 32 vector registers, and the plan sixteen frames at a time.
#include <immintrin.h>

#include <initializer_list>

#include "engine/flanger_math.h"
#include "engine/frame_kernels.h"

// GCC 12's AVX-512 headers start the results of many intrinsics from an undefined value, which
// its flow analysis then reports as maybe uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace veltrim::frames::avx512 {
namespace {
using flanger::kFeedbackLimit;
using flanger::kNoiseAmplitude;
#if defined(__clang__)
#define VELTRIM_KERNEL_TARGET __attribute__((target("avx2,fma,avx512f,avx512vl")))
#else
#define VELTRIM_KERNEL_TARGET \
    __attribute__((target("avx2,fma,avx512f,avx512vl,prefer-vector-width=256")))
#endif
#define VELTRIM_KERNEL_FUSED 1
#define VELTRIM_KERNEL_WIDE 1
#include "engine/frame_kernel.inc"
}  // namespace

#define VELTRIM_ENTRY(name, kernel)                                                       \
    bool name(History& history, const ChunkPlan& plan, int frames, const Coefficients& c, \
              const Lines& lines) noexcept {                                              \
        return kernel(history, plan, frames, c, lines);                                   \
    }
VELTRIM_ENTRY(paired, runPaired)
VELTRIM_ENTRY(paired2, runPaired2<kPairedLead2>)
VELTRIM_ENTRY(paired2Far, runPaired2<kPairedLead2Far>)
#undef VELTRIM_ENTRY

int planChunk(ChunkPlan& to, int frames, const PlanInput& in, uint32_t& lfoPhase,
              NoiseGenerator& noise) noexcept {
    return plan(to, frames, in, lfoPhase, noise);
}

}  // namespace veltrim::frames::avx512

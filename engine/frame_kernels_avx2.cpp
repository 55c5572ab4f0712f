// SPDX-License-Identifier: MIT
// The frame kernels built for AVX2 with FMA. The instruction set is a function attribute, so
// that nothing else in the library is built for it and the engine runs these only on processors
// that have it.
#include <immintrin.h>

#include <initializer_list>

#include "engine/flanger_math.h"
#include "engine/frame_kernels.h"

namespace veltrim::frames::avx2 {
namespace {
using flanger::kFeedbackLimit;
using flanger::kNoiseAmplitude;
#define VELTRIM_KERNEL_TARGET __attribute__((target("avx2,fma")))
#define VELTRIM_KERNEL_FUSED 1
#define VELTRIM_KERNEL_WIDE 0
#include "engine/frame_kernel.inc"
}  // namespace

#define VELTRIM_ENTRY(name, kernel)                                                       \
    bool name(History& history, const ChunkPlan& plan, int frames, const Coefficients& c, \
              const Lines& lines) noexcept {                                              \
        return kernel(history, plan, frames, c, lines);                                   \
    }
VELTRIM_ENTRY(exact, run<0>)
VELTRIM_ENTRY(exactReadLead, run<kReadLead>)
VELTRIM_ENTRY(paired, runPaired)
VELTRIM_ENTRY(paired2, runPaired2<kPairedLead2>)
VELTRIM_ENTRY(paired2Far, runPaired2<kPairedLead2Far>)
#undef VELTRIM_ENTRY

int planChunk(ChunkPlan& to, int frames, const PlanInput& in, uint32_t& lfoPhase,
              NoiseGenerator& noise) noexcept {
    return plan(to, frames, in, lfoPhase, noise);
}

uint32_t largestMagnitude(const float* left, const float* right, int count) noexcept {
    return largestMagnitudeBits(left, right, count);
}

}  // namespace veltrim::frames::avx2

// SPDX-License-Identifier: MIT
// The frame kernels built for SSE2, which every x86-64 processor has.
#include <immintrin.h>

#include "engine/flanger_math.h"
#include "engine/frame_kernels.h"

namespace veltrim::frames::sse2 {
namespace {
using flanger::kFeedbackLimit;
using flanger::kNoiseAmplitude;
#define VELTRIM_KERNEL_TARGET
#define VELTRIM_KERNEL_FUSED 0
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
#undef VELTRIM_ENTRY

int planChunk(ChunkPlan& to, int frames, const PlanInput& in, uint32_t& lfoPhase,
              NoiseGenerator& noise) noexcept {
    return plan(to, frames, in, lfoPhase, noise);
}

uint32_t largestMagnitude(const float* left, const float* right, int count) noexcept {
    return largestMagnitudeBits(left, right, count);
}

}  // namespace veltrim::frames::sse2

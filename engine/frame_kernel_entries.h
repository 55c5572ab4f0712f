// SPDX-License-Identifier: MIT
// The entry points of the kernels built for each instruction set (frame_kernels_sse2.cpp,
// frame_kernels_avx2.cpp, frame_kernels_avx512.cpp), for the table in frame_kernels.cpp.
#pragma once

#include "engine/frame_kernels.h"

namespace veltrim::frames {

#define VELTRIM_RUN_KERNEL(name)                                                          \
    bool name(History& history, const ChunkPlan& plan, int frames, const Coefficients& c, \
              const Lines& lines) noexcept
#define VELTRIM_PLAN_KERNEL(name)                                                  \
    int name(ChunkPlan& plan, int frames, const PlanInput& in, uint32_t& lfoPhase, \
             NoiseGenerator& noise) noexcept

namespace sse2 {
VELTRIM_RUN_KERNEL(exact);          // the band-pass of frame i after the low-pass of frame i
VELTRIM_RUN_KERNEL(exactReadLead);  // the band-pass kReadLead frames ahead
VELTRIM_PLAN_KERNEL(planChunk);
uint32_t largestMagnitude(const float* left, const float* right, int count) noexcept;
}  // namespace sse2

namespace avx2 {
VELTRIM_RUN_KERNEL(exact);
VELTRIM_RUN_KERNEL(exactReadLead);
VELTRIM_RUN_KERNEL(paired);      // bit rounding, one frame per step, lead kPairedLead
VELTRIM_RUN_KERNEL(paired2);     // bit rounding, two frames per step, lead kPairedLead2
VELTRIM_RUN_KERNEL(paired2Far);  // the same with lead kPairedLead2Far
VELTRIM_PLAN_KERNEL(planChunk);
uint32_t largestMagnitude(const float* left, const float* right, int count) noexcept;
}  // namespace avx2

// The same source with AVX-512's 32 vector registers, which keep the two-frame kernel's waiting
// results out of memory (its kernels keep their 256-bit instructions), and a plan that takes
// sixteen frames at a time in 512-bit registers.
namespace avx512 {
VELTRIM_RUN_KERNEL(paired);
VELTRIM_RUN_KERNEL(paired2);
VELTRIM_RUN_KERNEL(paired2Far);
VELTRIM_PLAN_KERNEL(planChunk);
}  // namespace avx512

#undef VELTRIM_RUN_KERNEL
#undef VELTRIM_PLAN_KERNEL

}  // namespace veltrim::frames

// SPDX-License-Identifier: MIT
// The frame kernels built for SSE2, which every x86-64 processor has.
#include <immintrin.h>

#include "engine/flanger_math.h"
#include "engine/frame_kernels.h"

namespace veltrim::frames::sse2 {
#define VELTRIM_KERNEL_TARGET
#define VELTRIM_KERNEL_FUSED 0
#define VELTRIM_KERNEL_WIDE 0
#include "engine/frame_kernel.inc"
}  // namespace veltrim::frames::sse2

// SPDX-License-Identifier: MIT
// The frame kernels built for AVX2 with FMA. The instruction set is a function attribute, so
// that nothing else in the library is built for it and the engine runs these only on processors
// that have it.
#include <immintrin.h>

#include <initializer_list>

#include "engine/flanger_math.h"
#include "engine/frame_kernels.h"

namespace veltrim::frames::avx2 {
#define VELTRIM_KERNEL_TARGET __attribute__((target("avx2,fma")))
#define VELTRIM_KERNEL_FUSED 1
#define VELTRIM_KERNEL_WIDE 0
#include "engine/frame_kernel.inc"
}  // namespace veltrim::frames::avx2

// SPDX-License-Identifier: MIT
// The frame kernels of frame_kernels_avx2.cpp built once more for processors with AVX-512 (F and
// VL): the same source, with 32 vector registers, and the plan sixteen frames at a time.
#include <immintrin.h>

#include <initializer_list>

#include "engine/flanger_math.h"
#include "engine/frame_kernels.h"

// GCC 12's AVX-512 headers start the results of many intrinsics from an undefined value, which
// its flow analysis then reports as (maybe) uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace veltrim::frames::avx512 {
#if defined(__clang__)
#define VELTRIM_KERNEL_TARGET __attribute__((target("avx2,fma,avx512f,avx512vl")))
#else
#define VELTRIM_KERNEL_TARGET \
    __attribute__((target("avx2,fma,avx512f,avx512vl,prefer-vector-width=256")))
#endif
#define VELTRIM_KERNEL_FUSED 1
#define VELTRIM_KERNEL_WIDE 1
#include "engine/frame_kernel.inc"
}  // namespace veltrim::frames::avx512

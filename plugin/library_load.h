// SPDX-License-Identifier: MIT
// What every plug-in library does when a host loads it, whatever its format.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace veltrim {

// Invalid operations, division by zero and overflow give IEEE results, never traps, whatever
// the host has unmasked: in the SSE control register and in the x87 control word.
inline void maskFloatingPointExceptions() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() | 0x1F80u);  // all six exception masks
    unsigned short control = 0;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control |= 0x003Fu;
    __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

}  // namespace veltrim

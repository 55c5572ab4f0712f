// SPDX-License-Identifier: MIT
// Proves that the audio path allocates nothing: the sample-rate check, the control update and
// block processing (including a reset and the non-finite recovery) run under a counting
// operator new and, outside the sanitizer build, a counting malloc.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "engine_rig.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

#if !defined(__SANITIZE_ADDRESS__)
// glibc's own entry points stay reachable under these names.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
#endif

namespace veltrim::test {
namespace {

TEST(EngineAllocation, AudioPathAllocatesNothing) {
    EngineRig rig(kElectricGuitar1);
    Stereo in(4096), out(4096);
    for (size_t i = 0; i < in.size(); ++i)
        in.left[i] = in.right[i] = static_cast<float>(std::sin(0.05 * i));
    in.left[4000] = std::numeric_limits<float>::quiet_NaN();  // the recovery runs as well
    const TransportInfo rolling{120, 0};
    const long before = allocations.load();
    const double rates[] = {44100, 44100, 48000, 48000, std::numeric_limits<double>::quiet_NaN(),
                            96000};
    for (double rate : rates) {
        for (int32_t frames : {1, 32, 256, 4096, 0}) {
            rig->checkSampleRate(rate);
            rig->updateControls(rig->syncEnabled() ? &rolling : nullptr);
            rig->processBlock(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                              frames, frames % 2 == 0);
        }
        rig->reset(rate);
    }
    EXPECT_EQ(allocations.load() - before, 0);
    // The counter itself works (the volatile pointer keeps the compiler from leaving out the
    // allocation, which clang does with a plain one).
    int* volatile probe = new int(3);
    EXPECT_GT(allocations.load() - before, 0);
    delete probe;
}

}  // namespace
}  // namespace veltrim::test

// SPDX-License-Identifier: MIT
// The allocation hooks of the test programs.
#include "tests/support/allocation_counter.h"

#include <cstddef>

namespace veltrim::test {

std::atomic<bool> countingAllocations{false};
std::atomic<int> allocations{0};

}  // namespace veltrim::test

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
void countAllocation() {
    if (veltrim::test::countingAllocations.load(std::memory_order_relaxed))
        veltrim::test::allocations.fetch_add(1);
}
}  // namespace

// Exported, although the build hides symbols by default: else clang keeps them inside the
// program, and a plug-in's allocations would go uncounted.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
__attribute__((visibility("default"))) void* malloc(std::size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
__attribute__((visibility("default"))) void* realloc(void* p, std::size_t size) {
    countAllocation();
    return __libc_realloc(p, size);
}
}
#endif

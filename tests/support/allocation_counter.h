// SPDX-License-Identifier: MIT
// Counts every heap allocation of the test process while armed: malloc, calloc and realloc
// (operator new goes through malloc). A plug-in loaded into the process resolves its calls to
// these hooks too, so its own allocations are counted. Under the address and thread sanitizers,
// which bring allocators of their own, nothing is hooked and nothing is counted.
#pragma once

#include <atomic>

namespace veltrim::test {

extern std::atomic<bool> countingAllocations;
extern std::atomic<int> allocations;

}  // namespace veltrim::test

// SPDX-License-Identifier: MIT
// The libFuzzer entry that every host-boundary fuzzer shares (fuzz_entry.cpp): every input is one
// host session of the fuzzer's edition (see its session header for the byte format and the
// checks). A failed check aborts, so that the fuzzer keeps the input; sanitizer reports abort on
// their own. At exit it prints how many sessions ran, and how many calls into the plug-in they
// made where the session counts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrim::reliability {

struct FuzzTarget {
    const char* name;  // of the sessions, in the messages
    std::string (*run)(const std::uint8_t* data, std::size_t size);  // "" when every check held
    unsigned long long (*calls)() = nullptr;  // calls into the plug-in so far, where counted
    void (*prepare)() = nullptr;              // once, before the first input
};

extern const FuzzTarget kFuzzTarget;  // each fuzzer's own

}  // namespace veltrim::reliability

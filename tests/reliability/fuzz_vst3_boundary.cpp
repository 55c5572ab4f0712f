// SPDX-License-Identifier: MIT
// libFuzzer entry for the VST 3 edition: every input is one VST 3 host session over the
// plug-in's entry and interfaces (see vst3_session.h for the byte format and the checks). A
// failed check aborts, so that the fuzzer keeps the input; sanitizer reports abort on their own.
// At exit it prints how many calls into the plug-in the run made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/reliability/vst3_session.h"

namespace {

unsigned long long sessions = 0;

void printCalls() {
    std::fprintf(stderr, "VST 3 sessions: %llu, calls into the plug-in: %llu\n", sessions,
                 veltrim::reliability::vst3SessionCalls());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::atexit(printCalls);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++sessions;
    const std::string failure = veltrim::reliability::runVst3Session(data, size);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "VST 3 session check failed: %s\n", failure.c_str());
    std::abort();
}

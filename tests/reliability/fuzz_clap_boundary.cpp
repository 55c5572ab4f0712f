// SPDX-License-Identifier: MIT
// libFuzzer entry for the CLAP edition: every input is one CLAP host session over the plug-in's
// entry, factory, plug-in and extensions (see clap_session.h for the byte format and the
// checks). A failed check aborts, so that the fuzzer keeps the input; sanitizer reports abort on
// their own. At exit it prints how many sessions ran and how many calls into the plug-in they
// made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/reliability/clap_session.h"

namespace {

unsigned long long sessions = 0;

void printCalls() {
    std::fprintf(stderr, "CLAP sessions: %llu, calls into the plug-in: %llu\n", sessions,
                 veltrim::reliability::clapSessionCalls());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    std::atexit(printCalls);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++sessions;
    const std::string failure = veltrim::reliability::runClapSession(data, size);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "CLAP session check failed: %s\n", failure.c_str());
    std::abort();
}

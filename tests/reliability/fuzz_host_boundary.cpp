// SPDX-License-Identifier: MIT
// libFuzzer entry: every input is one host session over the plug-in's whole host boundary
// (see host_session.h for the byte format and the checks). A failed check aborts, so that the
// fuzzer keeps the input; sanitizer reports abort on their own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/reliability/host_session.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    veltrim::reliability::prepareProcessForSessions();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = veltrim::reliability::runHostSession(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "host session check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}

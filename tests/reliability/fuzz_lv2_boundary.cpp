// SPDX-License-Identifier: MIT
// libFuzzer entry for the LV2 edition: every input is one LV2 host session over the DSP
// library's entry points (see lv2_session.h for the byte format and the checks). A failed
// check aborts, so that the fuzzer keeps the input; sanitizer reports abort on their own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/reliability/lv2_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = veltrim::reliability::runLv2Session(data, size);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "LV2 session check failed: %s\n", failure.c_str());
    std::abort();
}

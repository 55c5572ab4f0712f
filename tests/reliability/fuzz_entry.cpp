// SPDX-License-Identifier: MIT
// The libFuzzer entry points over the fuzzer's FuzzTarget (fuzz_entry.h).
#include "tests/reliability/fuzz_entry.h"

#include <cstdio>
#include <cstdlib>

namespace {

using veltrim::reliability::kFuzzTarget;

unsigned long long sessions = 0;

void printCalls() {
    std::fprintf(stderr, "%s sessions: %llu", kFuzzTarget.name, sessions);
    // Only targets that set this pointer get a call count; for the others the line ends after the
    // sessions.
    if (kFuzzTarget.calls)
        std::fprintf(stderr, ", calls into the plug-in: %llu", kFuzzTarget.calls());
    std::fprintf(stderr, "\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    if (kFuzzTarget.prepare) kFuzzTarget.prepare();
    // abort() skips exit handlers, so the totals appear only when the process exits normally, not
    // after a failed check.
    std::atexit(printCalls);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Counted before the run, so a session still under way is included.
    ++sessions;
    const std::string failure = kFuzzTarget.run(data, size);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "%s session check failed: %s\n", kFuzzTarget.name, failure.c_str());
    std::abort();
}

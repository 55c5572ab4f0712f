// SPDX-License-Identifier: MIT
// Proves that every seed of the CLAP fuzzer, and every input with which it once found a fault,
// runs through a whole CLAP host session with all its checks holding (see clap_session.h): rates
// taken exactly when the engine serves them, blocks refused exactly when unplayable, finite
// output from finite input, well-formed output events, values in range, texts inside their
// buffers, a saved chunk that loads back and refused chunks that change nothing. In the
// sanitizer build the same inputs also run under the address and undefined-behaviour sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/reliability/clap_session.h"

namespace {

namespace fs = std::filesystem;

void replayFolder(const fs::path& folder) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                              std::istreambuf_iterator<char>()};
        EXPECT_EQ(veltrim::reliability::runClapSession(bytes.data(), bytes.size()), "")
            << entry.path().filename();
    }
}

TEST(ClapBoundaryCorpus, SeedsHoldEveryCheck) {
    replayFolder(VELTRIM_CLAP_FUZZ_CORPUS);
    std::cout << "  calls into the plug-in: " << veltrim::reliability::clapSessionCalls() << "\n";
}

// The folder comes with the first fault the CLAP fuzzer finds (git keeps no empty folder).
TEST(ClapBoundaryCorpus, FoundFaultsStayMended) {
    if (!fs::exists(VELTRIM_CLAP_FUZZ_REGRESSIONS)) GTEST_SKIP() << "no CLAP fault found so far";
    replayFolder(VELTRIM_CLAP_FUZZ_REGRESSIONS);
}

}  // namespace

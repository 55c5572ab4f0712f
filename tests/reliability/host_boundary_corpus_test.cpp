// SPDX-License-Identifier: MIT
// Proves that every seed of the host-boundary fuzzer, and every input with which the fuzzer
// once found a fault, runs through a whole host session with all its checks holding: no
// parameter outside [0, 1], texts terminated and fitting, finite output from finite input,
// empty blocks untouched (host_session.h). In the sanitizer build the same inputs also run
// under the address and undefined-behaviour sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/reliability/host_session.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void replayFolder(const fs::path& folder) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    veltrim::reliability::prepareProcessForSessions();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::vector<std::uint8_t> bytes = readFile(entry.path());
        EXPECT_EQ(veltrim::reliability::runHostSession(bytes.data(), bytes.size()), "")
            << entry.path().filename();
    }
}

TEST(HostBoundaryCorpus, SeedsHoldEveryCheck) {
    replayFolder(VELTRIM_FUZZ_CORPUS);
}

// Each file is named after the fault it found (the commit that mended it says more).
TEST(HostBoundaryCorpus, FoundFaultsStayMended) {
    replayFolder(VELTRIM_FUZZ_REGRESSIONS);
}

}  // namespace

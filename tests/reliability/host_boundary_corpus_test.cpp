// SPDX-License-Identifier: MIT
// Proves that every seed of the host-boundary fuzzers, and every input with which a fuzzer once
// found a fault, runs through a whole host session with all its checks holding. VST 2 (see
// host_session.h): no parameter outside [0, 1], texts terminated and fitting, finite output
// from finite input, empty blocks untouched. LV2 (see lv2_session.h): unusable rates refused,
// sync_note a whole number, finite output from finite input. VST 3 (see vst3_session.h):
// parameters in [0, 1], whole chunks that load back, finite output from finite input. In the
// sanitizer build the same inputs also run under the address and undefined-behaviour
// sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/reliability/host_session.h"
#include "tests/reliability/lv2_session.h"
#ifdef VELTRIM_VST3_FUZZ_CORPUS
#include "tests/reliability/vst3_session.h"
#endif

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using Session = std::string (*)(const std::uint8_t*, std::size_t);

void replayFolder(const fs::path& folder, Session session = veltrim::reliability::runHostSession) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    veltrim::reliability::prepareProcessForSessions();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::vector<std::uint8_t> bytes = readFile(entry.path());
        EXPECT_EQ(session(bytes.data(), bytes.size()), "") << entry.path().filename();
    }
}

TEST(HostBoundaryCorpus, SeedsHoldEveryCheck) {
    replayFolder(VELTRIM_FUZZ_CORPUS);
}

// Each file is named after the fault it found (the commit that mended it says more).
TEST(HostBoundaryCorpus, FoundFaultsStayMended) {
    replayFolder(VELTRIM_FUZZ_REGRESSIONS);
}

TEST(Lv2BoundaryCorpus, SeedsHoldEveryCheck) {
    replayFolder(VELTRIM_LV2_FUZZ_CORPUS, veltrim::reliability::runLv2Session);
}

// The folder comes with the first fault the LV2 fuzzer finds (git keeps no empty folder).
TEST(Lv2BoundaryCorpus, FoundFaultsStayMended) {
    if (!fs::exists(VELTRIM_LV2_FUZZ_REGRESSIONS)) GTEST_SKIP() << "no LV2 fault found so far";
    replayFolder(VELTRIM_LV2_FUZZ_REGRESSIONS, veltrim::reliability::runLv2Session);
}

#ifdef VELTRIM_VST3_FUZZ_CORPUS
TEST(Vst3BoundaryCorpus, SeedsHoldEveryCheck) {
    replayFolder(VELTRIM_VST3_FUZZ_CORPUS, veltrim::reliability::runVst3Session);
    std::printf("VST 3 seeds: %llu calls into the plug-in\n",
                veltrim::reliability::vst3SessionCalls());
}

// The folder comes with the first fault the VST 3 fuzzer finds (git keeps no empty folder).
TEST(Vst3BoundaryCorpus, FoundFaultsStayMended) {
    if (!fs::exists(VELTRIM_VST3_FUZZ_REGRESSIONS)) GTEST_SKIP() << "no VST 3 fault found so far";
    replayFolder(VELTRIM_VST3_FUZZ_REGRESSIONS, veltrim::reliability::runVst3Session);
}
#endif

}  // namespace

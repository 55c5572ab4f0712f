// SPDX-License-Identifier: MIT
// Proves the CLAP state as a host meets it: all sixteen programs and the current one go through
// save into a fresh instance and come back whole, over streams that move any number of bytes at
// a time; load reads exactly the chunk and never past it; and each damaged chunk, short stream
// or failing stream is refused with nothing changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "clap_fixture.h"

namespace veltrim::claptest {
namespace {

using claphost::ClapHost;
using claphost::MemoryInput;
using claphost::MemoryOutput;
using claphost::paramValue;

// A header of 12 bytes holds the magic, the version at offset 4 and the current program at offset
// 8. Sixteen programs of 56 bytes follow: 12 + 16 * 56 = 908.
constexpr std::size_t kChunkSize = 908;
constexpr std::size_t kProgramsAt = 12;
// Eight floats of 4 bytes, then 24 bytes for the name and its terminating zero, starting at offset
// 32 of the program.
constexpr std::size_t kProgramSize = 8 * 4 + 24;

// Every program edited apart from the others, then program 11 current.
void editEveryProgram(ClapHost& host) {
    for (int p = 0; p < kPrograms; ++p) {
        // The program is selected first because the values after it go to whichever program is
        // current. fmod keeps them below 1: program 11, control 3 gives 0.6875 + 0.33 = 1.0175 and
        // so 0.0175.
        std::vector<claphost::Event> events{paramValue(0, kProgramId, p)};
        for (clap_id i = 0; i < 8; ++i)
            events.push_back(paramValue(0, i, std::fmod(0.0625 * p + 0.11 * i, 1.0)));
        host.flush(events);
    }
    host.flush({paramValue(0, kProgramId, 11)});
}

// The eight values of every program, read by selecting each (which changes the instance).
std::vector<double> everyValue(ClapHost& host) {
    std::vector<double> values;
    for (int p = 0; p < kPrograms; ++p) {
        host.flush({paramValue(0, kProgramId, p)});
        for (clap_id i = 0; i < 8; ++i) values.push_back(host.paramValue(i).value());
    }
    return values;
}

TEST(ClapState, AllSixteenProgramsGoThroughAFreshInstance) {
    for (const std::size_t step :
         {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{64}, kChunkSize, SIZE_MAX}) {
        SCOPED_TRACE("streams of " + std::to_string(step) + " bytes a call");
        ClapHost source(clapLibrary());
        editEveryProgram(source);
        const auto chunk = source.saveState(step);
        ASSERT_TRUE(chunk);
        ASSERT_EQ(chunk->size(), kChunkSize);
        EXPECT_EQ(std::memcmp(chunk->data(), "VLTF", 4), 0);

        ClapHost fresh(clapLibrary());
        ASSERT_TRUE(fresh.loadState(*chunk, step));
        EXPECT_EQ(fresh.paramValue(kProgramId), 11.0);
        // Comparing the bytes covers the names and the current program too. It has to come before
        // everyValue, which leaves program 15 current.
        EXPECT_EQ(fresh.saveState(), chunk);
        // The host hears that every value (and the program texts) may have changed.
        ASSERT_FALSE(fresh.rescans.empty());
        EXPECT_TRUE(fresh.rescans.back() & CLAP_PARAM_RESCAN_VALUES);
        EXPECT_EQ(everyValue(fresh), everyValue(source));
    }
}

TEST(ClapState, LoadReadsExactlyTheChunkAndNeverPastIt) {
    ClapHost source(clapLibrary());
    editEveryProgram(source);
    std::vector<std::uint8_t> stream = source.saveState().value();
    stream.insert(stream.end(), {0xde, 0xad, 0xbe, 0xef});  // the host's next data
    ClapHost fresh(clapLibrary());
    std::size_t consumed = 0;
    // 908 bytes are 181 reads of 5 and one of 3. The last read must ask for just those 3, or it
    // would take two bytes of what follows.
    ASSERT_TRUE(fresh.loadState(stream, 5, &consumed));
    EXPECT_EQ(consumed, kChunkSize);
}

TEST(ClapState, SaveFailsWithAStreamThatFails) {
    ClapHost host(clapLibrary());
    const auto* state = host.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    ASSERT_NE(state, nullptr);
    // The stream fails at once, then between the version and the current program, then one byte
    // before the end.
    for (const std::size_t after : {std::size_t{0}, std::size_t{8}, std::size_t{907}}) {
        MemoryOutput failing(SIZE_MAX, after);
        EXPECT_FALSE(state->save(host.instance(), failing.stream())) << after;
    }
    EXPECT_FALSE(state->save(host.instance(), nullptr));
    clap_ostream_t noWrite{nullptr, nullptr};
    EXPECT_FALSE(state->save(host.instance(), &noWrite));
}

void putU32(std::vector<std::uint8_t>& chunk, std::size_t at, std::uint32_t value) {
    // memcpy works at offsets of any alignment. The caller must keep at + 4 within the chunk, as
    // nothing here checks it.
    std::memcpy(chunk.data() + at, &value, 4);
}

void putFloat(std::vector<std::uint8_t>& chunk, std::size_t at, float value) {
    std::memcpy(chunk.data() + at, &value, 4);
}

TEST(ClapState, DamagedChunksAreRefusedWithNothingChanged) {
    ClapHost other(clapLibrary());
    editEveryProgram(other);
    const std::vector<std::uint8_t> good = other.saveState().value();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool errorAtEnd = false;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"half a header", {good.begin(), good.begin() + 4}});
    cases.push_back({"only the header", {good.begin(), good.begin() + 8}});
    cases.push_back({"one byte short", {good.begin(), good.end() - 1}});
    cases.push_back({"one byte short, then an error", {good.begin(), good.end() - 1}, true});
    // Each patch changes one thing in a fresh copy of the good chunk, so a refusal has a single
    // cause.
    auto patched = [&](const char* what, auto change) {
        std::vector<std::uint8_t> bytes = good;
        change(bytes);
        cases.push_back({what, bytes});
    };
    patched("another magic", [](auto& b) { b[0] = 'X'; });
    patched("version 2", [](auto& b) { putU32(b, 4, 2); });
    patched("version 0", [](auto& b) { putU32(b, 4, 0); });
    patched("current program 16", [](auto& b) { putU32(b, 8, 16); });
    patched("current program -1", [](auto& b) { putU32(b, 8, 0xFFFFFFFFu); });
    // The offset is 12 + 5 * 56 + 8 = 300, the third value of program 5. The next case hits
    // program 15, so a load that applied programs while still checking them would already have
    // changed the earlier ones.
    patched("a NaN value", [](auto& b) {
        putFloat(b, kProgramsAt + 5 * kProgramSize + 8, std::numeric_limits<float>::quiet_NaN());
    });
    patched("an infinite value", [](auto& b) {
        putFloat(b, kProgramsAt + 15 * kProgramSize, std::numeric_limits<float>::infinity());
    });
    patched("a value above 1", [](auto& b) { putFloat(b, kProgramsAt + 4, 1.5f); });
    patched("a value below 0", [](auto& b) { putFloat(b, kProgramsAt + 12, -0.25f); });
    // All 24 bytes of program 3's name become 'A', so a reader looking for the zero would run on
    // into program 4.
    patched("a name without its zero",
            [](auto& b) { std::memset(b.data() + kProgramsAt + 3 * kProgramSize + 32, 'A', 24); });

    ClapHost host(clapLibrary());
    // Program 2 with an edited value differs from both a fresh instance and the good chunk, so a
    // partial load or a reset to defaults would show.
    host.flush({paramValue(0, kProgramId, 2), paramValue(0, 0, 0.123)});
    const std::vector<std::uint8_t> before = host.saveState().value();
    // The program change above caused a rescan of its own; clearing it lets the final check prove
    // that refused loads announce nothing.
    host.rescans.clear();
    const auto* state = host.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const std::size_t step : {std::size_t{1}, SIZE_MAX}) {
            MemoryInput input(k.bytes, step, k.errorAtEnd);
            EXPECT_FALSE(state->load(host.instance(), input.stream()));
            EXPECT_EQ(host.saveState(), before);
        }
    }
    EXPECT_FALSE(state->load(host.instance(), nullptr));
    clap_istream_t noRead{nullptr, nullptr};
    EXPECT_FALSE(state->load(host.instance(), &noRead));
    EXPECT_TRUE(host.rescans.empty());
    EXPECT_EQ(host.paramValue(kProgramId), 2.0);
    // The value is held as a float, so the expected one is 0.123f widened, which differs from the
    // double 0.123.
    EXPECT_EQ(host.paramValue(0), static_cast<double>(0.123f));
}

}  // namespace
}  // namespace veltrim::claptest

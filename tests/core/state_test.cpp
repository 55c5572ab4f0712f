// SPDX-License-Identifier: MIT
// Proves the state chunk: a round trip through a fresh core restores all sixteen programs and
// the current one bit for bit; the layout is fixed and little-endian; and every damaged chunk is
// refused as a whole, with nothing changed and the reason given.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin/plugin_core.h"
#include "plugin/state.h"
#include "tests/core/case_name.h"

namespace veltrim {
namespace {

using Chunk = std::vector<std::uint8_t>;

// Where program `p`'s value `i` and name sit in a version 1 chunk.
std::size_t valueAt(int p, int i) {
    // A chunk holds 8 bytes of magic and version, 4 for the current program, then 16 records of 56
    // bytes: eight floats and a 24-byte name. Value 3 of program 5 is at 8 + 4 + 5 * 56 + 12 =
    // 304.
    return kStateHeaderSize + 4 + p * kStateProgramSize + 4 * i;
}
std::size_t nameAt(int p) {
    // The name follows the last value, where a value with index kNumParams would start.
    return valueAt(p, kNumParams);
}

void putFloat(Chunk& chunk, std::size_t at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Shifts give the low byte first whatever the machine's own byte order: 1.5f is 0x3FC00000 and
    // is written as 00 00 C0 3F. The chunk must already hold all four bytes.
    for (int b = 0; b < 4; ++b) chunk[at + b] = static_cast<std::uint8_t>(bits >> (8 * b));
}

std::string nameOf(const PluginCore& core, int p) {
    char name[kProgramNameCapacity];
    core.program(p).copyName(name);
    return name;
}

// A core whose programs all differ from the factory's, with program 11 current.
void edit(PluginCore& core) {
    for (int p = 0; p < kNumPrograms; ++p) {
        // setParameter() writes to the current program, so the program must be selected first.
        core.selectProgram(p);
        // One float above a fraction of 97 sets low bits that a rounding copy would lose. Program
        // 0's value 0 becomes the smallest subnormal, and the largest fraction, 96/97, stays below
        // 1 and is not clamped.
        for (int i = 0; i < kNumParams; ++i)
            core.setParameter(i,
                              std::nextafter(static_cast<float>((p * 8 + i) % 97) / 97.0f, 1.0f));
        core.program(p).setName(("Edited " + std::to_string(p)).c_str());
    }
    core.program(3).setName("");
    // The longest name that fits: 23 characters and the terminator fill the 24 bytes.
    core.program(4).setName("Twenty-three characters");
    core.setParameter(kParamLevel, 0.0f);  // program 15's level
    core.selectProgram(11);
}

TEST(State, RoundTripThroughAFreshCoreRestoresEveryProgram) {
    PluginCore original;
    edit(original);
    const Chunk chunk = original.saveState();
    ASSERT_EQ(chunk.size(), kStateSize);

    // A fresh core starts with the factory programs, which edit() has changed in the original, so
    // anything left unloaded would differ.
    PluginCore restored;
    ASSERT_EQ(restored.loadState(chunk.data(), chunk.size()), StateError::none);
    EXPECT_EQ(restored.currentProgram(), 11);
    for (int p = 0; p < kNumPrograms; ++p) {
        EXPECT_EQ(nameOf(restored, p), nameOf(original, p)) << "program " << p;
        for (int i = 0; i < kNumParams; ++i)
            EXPECT_EQ(std::bit_cast<std::uint32_t>(restored.program(p).values[i].load()),
                      std::bit_cast<std::uint32_t>(original.program(p).values[i].load()))
                << "program " << p << " value " << i;
    }
    // The live parameters are the current program's.
    for (int i = 0; i < kNumParams; ++i)
        EXPECT_EQ(restored.parameter(i), original.program(11).values[i].load());
    // Saving again must give the same bytes, including those behind the end of a short name.
    EXPECT_EQ(restored.saveState(), chunk);
}

TEST(State, LayoutIsFixedAndLittleEndian) {
    PluginCore core;  // factory programs, program 0 current
    // A current program other than 0 shows that the field is written, and which of its bytes comes
    // first.
    core.selectProgram(2);
    const Chunk chunk = core.saveState();
    const std::uint8_t header[] = {'V', 'L', 'T', 'F', 1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(chunk.data(), header, sizeof header), 0);
    // Program 0's Delay is 0.8f, 0x3F4CCCCD.
    const std::uint8_t delay[] = {0xCD, 0xCC, 0x4C, 0x3F};
    EXPECT_EQ(std::memcmp(chunk.data() + valueAt(0, 0), delay, 4), 0);
    // Reading it as a C string also needs the terminator to be in the chunk.
    EXPECT_STREQ(reinterpret_cast<const char*>(chunk.data() + nameAt(9)), "Waving String Pad");
    EXPECT_EQ(stateChunkSize(chunk.data()), kStateSize);
    // 8 + 4 + 16 * (8 * 4 + 24) = 908. A chunk of another size is refused, so a different total
    // would turn away states already saved as version 1.
    EXPECT_EQ(kStateSize, 908u);
}

// `damage` gets a valid chunk and spoils one thing, so a single error fits. A plain function
// pointer is enough because the lambdas capture nothing.
struct BadChunk {
    const char* what;
    void (*damage)(Chunk&);
    StateError error;
};

// Byte 7 set to 1 gives version 0x01000001, which a reader of the low byte alone would take for 1.
// Byte 11 set to 0xFF turns program 11 into 0xFF00000B, negative as a signed number. A name
// without its terminator would be read on into the next program, or past the end of the chunk for
// program 15.
const BadChunk kBadChunks[] = {
    {"empty", [](Chunk& c) { c.clear(); }, StateError::truncated},
    {"header only", [](Chunk& c) { c.resize(kStateHeaderSize); }, StateError::truncated},
    {"one byte short", [](Chunk& c) { c.pop_back(); }, StateError::truncated},
    {"half", [](Chunk& c) { c.resize(kStateSize / 2); }, StateError::truncated},
    {"one byte more", [](Chunk& c) { c.push_back(0); }, StateError::trailingBytes},
    {"another magic", [](Chunk& c) { c[0] = 'X'; }, StateError::badMagic},
    {"version 2", [](Chunk& c) { c[4] = 2; }, StateError::unknownVersion},
    {"version 0", [](Chunk& c) { c[4] = 0; }, StateError::unknownVersion},
    {"version in the high byte", [](Chunk& c) { c[7] = 1; }, StateError::unknownVersion},
    {"current program 16", [](Chunk& c) { c[8] = 16; }, StateError::badProgram},
    {"current program negative", [](Chunk& c) { c[11] = 0xFF; }, StateError::badProgram},
    {"NaN", [](Chunk& c) { putFloat(c, valueAt(5, 3), std::nanf("")); }, StateError::badValue},
    {"infinity",
     [](Chunk& c) { putFloat(c, valueAt(15, 7), std::numeric_limits<float>::infinity()); },
     StateError::badValue},
    {"above 1", [](Chunk& c) { putFloat(c, valueAt(0, 0), 1.5f); }, StateError::badValue},
    {"just above 1", [](Chunk& c) { putFloat(c, valueAt(7, 2), std::nextafter(1.0f, 2.0f)); },
     StateError::badValue},
    {"below 0", [](Chunk& c) { putFloat(c, valueAt(9, 4), -0.25f); }, StateError::badValue},
    {"name without terminator",
     [](Chunk& c) { std::memset(c.data() + nameAt(6), 'a', kProgramNameCapacity); },
     StateError::badName},
    {"last name without terminator",
     [](Chunk& c) { std::memset(c.data() + nameAt(15), 'y', kProgramNameCapacity); },
     StateError::badName},
};

class BadChunkTest : public testing::TestWithParam<BadChunk> {};

TEST_P(BadChunkTest, IsRefusedWholeWithNothingChanged) {
    PluginCore donor;
    edit(donor);
    Chunk chunk = donor.saveState();
    GetParam().damage(chunk);

    PluginCore core;
    // Sets the core apart from both the donor and the factory, so a load that stopped halfway
    // would leave a visible difference.
    core.selectProgram(4);
    core.setParameter(kParamDepth, 0.125f);
    const Chunk before = core.saveState();
    float live[kNumParams];
    // The chunk records the programs, so the live parameters are noted and checked on their own.
    for (int i = 0; i < kNumParams; ++i) live[i] = core.parameter(i);

    EXPECT_EQ(core.loadState(chunk.data(), chunk.size()), GetParam().error);
    EXPECT_EQ(core.saveState(), before);
    for (int i = 0; i < kNumParams; ++i) EXPECT_EQ(core.parameter(i), live[i]) << i;
    EXPECT_NE(std::string(describe(GetParam().error)), describe(StateError::none));
}

INSTANTIATE_TEST_SUITE_P(Chunks, BadChunkTest, testing::ValuesIn(kBadChunks),
                         [](const testing::TestParamInfo<BadChunk>& info) {
                             return caseName(info.param.what);
                         });

TEST(State, NullDataIsRefused) {
    PluginCore core;
    // The size is right here, so only the pointer can cause the refusal.
    EXPECT_EQ(core.loadState(nullptr, kStateSize), StateError::truncated);
    EXPECT_EQ(stateChunkSize(nullptr), 0u);
}

// stateChunkSize() is given no length, so its caller must supply at least the whole header. It
// answers 0 for a header it does not know.
TEST(State, ChunkSizeIsKnownOnlyForThisVersion) {
    const Chunk chunk = PluginCore().saveState();
    EXPECT_EQ(stateChunkSize(chunk.data()), kStateSize);
    Chunk other = chunk;
    other[4] = 2;
    EXPECT_EQ(stateChunkSize(other.data()), 0u);
    // Starts again from the valid chunk, so that the magic is the only thing wrong. Changing the
    // second letter shows that the match goes beyond the first byte and minds case.
    other = chunk;
    other[1] = 'l';
    EXPECT_EQ(stateChunkSize(other.data()), 0u);
}

}  // namespace
}  // namespace veltrim

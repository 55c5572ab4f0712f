// SPDX-License-Identifier: MIT
// Proves the sixteen programs as a host's program menu and state saving use them: factory
// presets, live programs that keep their edits, selection that ignores every index outside
// 0..15 (64-bit values that would wrap to a valid one included), renaming with names cut to fit
// 24-byte host buffers, null text pointers, and a full save and restore without chunks.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/shell/shell_host.h"

namespace veltrim::test {
namespace {

struct ProgramState {
    std::string name;
    std::array<float, 8> values;
    bool operator==(const ProgramState&) const = default;
};

// Everything a host can read of the programs: the current one, then each name and its values.
struct InstanceState {
    int current;
    std::vector<ProgramState> programs;
    bool operator==(const InstanceState&) const = default;
};

InstanceState readState(host::HostedPlugin& plugin) {
    InstanceState state{plugin.getProgram(), {}};
    for (int p = 0; p < 16; ++p) {
        plugin.setProgram(p);
        ProgramState program{plugin.programName(), {}};
        for (int i = 0; i < 8; ++i) program.values[i] = plugin.getParameter(i);
        state.programs.push_back(program);
    }
    plugin.setProgram(state.current);
    return state;
}

using ProgramTest = ShellTest;

TEST_F(ProgramTest, EachProgramSelectsItsFactoryPreset) {
    for (int p = 0; p < 16; ++p) {
        plugin->setProgram(p);
        EXPECT_EQ(plugin->getProgram(), p);
        EXPECT_EQ(plugin->programName(), kFactoryPrograms[p].name);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(plugin->getParameter(i), kFactoryPrograms[p].values[i])
                << "program " << p << " parameter " << i;
    }
}

TEST_F(ProgramTest, SelectionIsNeverReportedAsAutomation) {
    for (int p : {5, 0, 15, 15}) plugin->setProgram(p);
    EXPECT_EQ(plugin->callCount(vst2::audioMasterAutomate), 0);
    EXPECT_TRUE(plugin->automations().empty());
}

TEST_F(ProgramTest, IndicesOutsideTheProgramsSelectNothing) {
    plugin->setProgram(2);
    plugin->setParameter(0, 0.25f);
    const InstanceState before = readState(*plugin);
    // 64-bit values whose low 32 bits name a valid program must not select it.
    const std::int64_t values[] = {
        16,
        17,
        1000,
        -1,
        -16,
        INT_MIN,
        -4294967293LL,          // low 32 bits: 3
        -4294967296LL,          // low 32 bits: 0
        -4294967296LL * 2 + 1,  // low 32 bits: 1
        4294967299LL,           // low 32 bits: 3
        INT64_MIN,              // low 32 bits: 0
        INT64_MAX,
    };
    for (std::int64_t value : values) {
        EXPECT_EQ(plugin->dispatch(vst2::effSetProgram, 0, static_cast<vst2::VstIntPtr>(value)), 0);
        EXPECT_EQ(plugin->getProgram(), 2) << "value " << value;
        EXPECT_EQ(plugin->getParameter(0), 0.25f) << "value " << value;
    }
    EXPECT_EQ(readState(*plugin), before);
}

TEST_F(ProgramTest, ProgramsKeepTheirEdits) {
    plugin->setProgram(3);
    plugin->setParameter(2, 0.125f);
    plugin->setProgram(5);
    EXPECT_EQ(plugin->getParameter(2), 1.0f);  // program 5 keeps its own Depth
    plugin->setParameter(2, 0.375f);
    plugin->setProgram(3);
    EXPECT_EQ(plugin->getParameter(2), 0.125f);
    plugin->setProgram(5);
    EXPECT_EQ(plugin->getParameter(2), 0.375f);
    // Selecting the current program again applies its values again and changes nothing.
    plugin->setProgram(5);
    EXPECT_EQ(plugin->getParameter(2), 0.375f);
    EXPECT_EQ(plugin->getProgram(), 5);
}

TEST_F(ProgramTest, TheFourEqualProgramsAreIndependent) {
    InstanceState expected = readState(*plugin);
    plugin->setProgram(13);
    plugin->setParameter(0, 0.9f);
    plugin->setParameter(7, 1.0f);
    plugin->setProgramName("Thirteen");
    expected.current = 13;
    expected.programs[13].values[0] = 0.9f;
    expected.programs[13].values[7] = 1.0f;
    expected.programs[13].name = "Thirteen";
    EXPECT_EQ(readState(*plugin), expected);
}

TEST_F(ProgramTest, RenamingChangesTheCurrentProgramsNameOnly) {
    plugin->setProgram(4);
    plugin->setProgramName("Crunch");
    EXPECT_EQ(plugin->programName(), "Crunch");
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(plugin->programNameIndexed(p), p == 4 ? "Crunch" : kFactoryPrograms[p].name);
    plugin->setProgram(0);
    EXPECT_EQ(plugin->programName(), "Electric Guitar #1");
    plugin->setProgramName("");
    EXPECT_EQ(plugin->programNameIndexed(0), "");
}

TEST_F(ProgramTest, IndexedNamesDoNotDependOnTheCurrentProgram) {
    for (int current = 0; current < 16; ++current) {
        plugin->setProgram(current);
        const TextResult result = textOpcode(vst2::effGetProgramNameIndexed, 9);
        EXPECT_EQ(result.answer, 1);
        EXPECT_EQ(result.text, "Waving String Pad") << "current " << current;
    }
    // The category (value) plays no part.
    for (vst2::VstIntPtr category : {-1, 0, 1, 7}) {
        const TextResult result = textOpcode(vst2::effGetProgramNameIndexed, 11, category);
        EXPECT_EQ(result.answer, 1);
        EXPECT_EQ(result.text, "Bucket on Head") << "category " << category;
    }
}

TEST_F(ProgramTest, IndexedNamesOutsideTheProgramsAnswerZeroAndWriteNothing) {
    for (int index : {16, 17, -1, 1000, INT_MAX, INT_MIN}) {
        const TextResult result = textOpcode(vst2::effGetProgramNameIndexed, index);
        EXPECT_EQ(result.answer, 0) << "index " << index;
        EXPECT_TRUE(result.untouched) << "index " << index << " wrote \"" << result.text << '"';
    }
}

TEST_F(ProgramTest, LongNamesAreCutToFitATwentyFourByteBuffer) {
    struct Case {
        std::string given;
        std::string kept;
    };
    const Case cases[] = {
        {"A name of exactly 23 ch", "A name of exactly 23 ch"},
        {"A name of exactly 24 chr", "A name of exactly 24 ch"},
        {"A much longer name than any host would send", "A much longer name than"},
    };
    for (const Case& c : cases) {
        plugin->setProgram(6);
        plugin->setProgramName(c.given);
        for (vst2::VstInt32 opcode : {vst2::effGetProgramName, vst2::effGetProgramNameIndexed}) {
            GuardedBuffer buffer(24);
            plugin->dispatch(opcode, 6, 0, buffer.data());
            EXPECT_TRUE(buffer.guardsIntact()) << "opcode " << opcode << ", given " << c.given;
            EXPECT_EQ(buffer.text(), c.kept) << "opcode " << opcode;
        }
        // The neighbours are untouched by a long name.
        EXPECT_EQ(plugin->programNameIndexed(5), kFactoryPrograms[5].name);
        EXPECT_EQ(plugin->programNameIndexed(7), kFactoryPrograms[7].name);
    }
}

TEST_F(ProgramTest, NullTextPointersWriteNothingAndAnswerZero) {
    plugin->setProgram(3);
    const InstanceState before = readState(*plugin);
    for (vst2::VstInt32 opcode :
         {vst2::effSetProgramName, vst2::effGetProgramName, vst2::effGetParamLabel,
          vst2::effGetParamDisplay, vst2::effGetParamName, vst2::effGetProgramNameIndexed,
          vst2::effGetEffectName, vst2::effGetVendorString, vst2::effGetProductString,
          vst2::effGetInputProperties, vst2::effGetOutputProperties}) {
        for (vst2::VstInt32 index : {0, 3})
            EXPECT_EQ(plugin->dispatch(opcode, index, 0, nullptr), 0)
                << "opcode " << opcode << " index " << index;
    }
    EXPECT_EQ(readState(*plugin), before);
}

TEST_F(ProgramTest, AHostRestoresEverythingWithoutChunks) {
    // Edit the first instance as a user would.
    plugin->setProgram(12);
    plugin->setParameter(0, 0.3125f);
    plugin->setProgramName("Verse");
    plugin->setProgram(2);
    plugin->setParameter(5, 0.75f);
    plugin->setParameter(7, 1.0f);
    plugin->setProgramName("Chorus");
    const InstanceState saved = readState(*plugin);

    // Restore into a new instance through the program and parameter operations alone.
    host::HostedPlugin restored(*pluginLibrary());
    ASSERT_TRUE(restored.valid());
    for (int p = 0; p < 16; ++p) {
        restored.setProgram(p);
        for (int i = 0; i < 8; ++i) restored.setParameter(i, saved.programs[p].values[i]);
        restored.setProgramName(saved.programs[p].name);
    }
    restored.setProgram(saved.current);
    EXPECT_EQ(readState(restored), saved);
    EXPECT_EQ(restored.getProgram(), 2);
    EXPECT_EQ(restored.getParameter(5), 0.75f);
}

}  // namespace
}  // namespace veltrim::test

// SPDX-License-Identifier: MIT
// Proves the answers of the VST 2 layer that the plug-in does not override, opcode by opcode
// through the dispatcher of an instance made by `main`: the values hosts rely on (automation
// allowed for every index, no chunks, no bypass, version 2200) and 0 for every opcode nobody
// answers, none of which writes into the host's buffer.
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "tests/shell/shell_host.h"

namespace veltrim::test {
namespace {

using vst2::VstInt32;
using vst2::VstIntPtr;

struct Answer {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    VstIntPtr expected;
};

// Opcodes with an answer of their own, and the arguments a host sends with them.
const std::vector<Answer> kAnswers = {
    {vst2::effOpen, 0, 0, 0.0f, 0},
    {vst2::effSetProgram, 0, 0, 0.0f, 0},
    {vst2::effGetProgram, 0, 0, 0.0f, 0},
    {vst2::effGetVu, 0, 0, 0.0f, 0},
    {vst2::effSetSampleRate, 0, 0, 48000.0f, 0},
    {vst2::effSetBlockSize, 0, 512, 0.0f, 0},
    {vst2::effMainsChanged, 0, 1, 0.0f, 0},
    {vst2::effMainsChanged, 0, 0, 0.0f, 0},
    {vst2::effIdentify, 0, 0, 0.0f, 0x4E764566},
    {vst2::effGetChunk, 0, 0, 0.0f, 0},
    {vst2::effGetChunk, 1, 0, 0.0f, 0},
    {vst2::effSetChunk, 0, 16, 0.0f, 0},
    {vst2::effSetChunk, 1, 16, 0.0f, 0},
    {vst2::effCanBeAutomated, 0, 0, 0.0f, 1},
    {vst2::effCanBeAutomated, 5, 0, 0.0f, 1},
    {vst2::effCanBeAutomated, 7, 0, 0.0f, 1},
    {vst2::effCanBeAutomated, 8, 0, 0.0f, 1},
    {vst2::effCanBeAutomated, -1, 0, 0.0f, 1},
    {vst2::effCanBeAutomated, INT_MAX, 0, 0.0f, 1},
    {vst2::effCanBeAutomated, INT_MIN, 0, 0.0f, 1},
    {vst2::effGetNumProgramCategories, 0, 0, 0.0f, 1},
    {vst2::effConnectInput, 0, 1, 0.0f, 1},
    {vst2::effConnectInput, 1, 0, 0.0f, 1},
    {vst2::effConnectOutput, 0, 1, 0.0f, 1},
    {vst2::effConnectOutput, 1, 0, 0.0f, 1},
    {vst2::effGetPlugCategory, 0, 0, 0.0f, 0},
    {vst2::effSetBlockSizeAndSampleRate, 0, 256, 96000.0f, 1},
    {vst2::effSetBypass, 0, 1, 0.0f, 0},
    {vst2::effSetBypass, 0, 0, 0.0f, 0},
    {vst2::effGetVendorVersion, 0, 0, 0.0f, 1},
    {vst2::effCanDo, 0, 0, 0.0f, -1},
    {vst2::effGetTailSize, 0, 0, 0.0f, 0},
    {vst2::effKeysRequired, 0, 0, 0.0f, 1},
    {vst2::effGetVstVersion, 0, 0, 0.0f, 2200},
    {vst2::effEditKeyDown, 'a', 0, 0.0f, -1},
    {vst2::effEditKeyUp, 'a', 0, 0.0f, -1},
    {vst2::effGetCurrentMidiProgram, 0, 0, 0.0f, -1},
};

// Tested where their behaviour is: they close, rename, copy texts or drive the editor.
const std::set<VstInt32> kTestedElsewhere = {
    vst2::effClose,
    vst2::effSetProgramName,
    vst2::effGetProgramName,
    vst2::effGetParamLabel,
    vst2::effGetParamDisplay,
    vst2::effGetParamName,
    vst2::effEditGetRect,
    vst2::effEditOpen,
    vst2::effEditClose,
    vst2::effEditIdle,
    vst2::effGetProgramNameIndexed,
    vst2::effGetOutputProperties,
    vst2::effGetEffectName,
    vst2::effGetVendorString,
    vst2::effGetProductString,
};

class BaseAnswersTest : public ShellTest {
  protected:
    // A zeroed buffer, large and aligned enough for every record an opcode points to: any
    // opcode here that reads through the pointer finds empty texts, counts and pointers.
    void expectAnswer(const Answer& a) {
        SCOPED_TRACE(::testing::Message()
                     << "opcode " << a.opcode << " index " << a.index << " value " << a.value);
        alignas(16) std::array<unsigned char, 1024> buffer{};
        EXPECT_EQ(plugin->dispatch(a.opcode, a.index, a.value, buffer.data(), a.opt), a.expected);
        for (std::size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0) << "the plug-in wrote into the host's buffer at byte " << i;
    }
};

TEST_F(BaseAnswersTest, OpcodesWithAnAnswerOfTheirOwn) {
    for (const Answer& a : kAnswers) expectAnswer(a);
}

TEST_F(BaseAnswersTest, EveryOtherOpcodeAnswersZeroAndWritesNothing) {
    std::set<VstInt32> answered;
    for (const Answer& a : kAnswers) answered.insert(a.opcode);
    std::vector<VstInt32> opcodes;
    for (VstInt32 opcode = 0; opcode <= vst2::effGetNumMidiOutputChannels; ++opcode)
        if (!answered.count(opcode) && !kTestedElsewhere.count(opcode)) opcodes.push_back(opcode);
    // Past the last opcode any host knows of.
    for (VstInt32 opcode : {80, 81, 127, 1000, -1, INT_MAX, INT_MIN}) opcodes.push_back(opcode);

    for (VstInt32 opcode : opcodes) {
        expectAnswer({opcode, 0, 0, 0.0f, 0});
        expectAnswer({opcode, 3, 1, 1.0f, 0});
    }
}

TEST_F(BaseAnswersTest, ChunkOpcodesNeverWriteThroughThePointer) {
    // effGetChunk hands a void** for the plug-in to fill; without chunks it must stay as given.
    void* slot = &slot;
    EXPECT_EQ(plugin->dispatch(vst2::effGetChunk, 0, 0, &slot), 0);
    EXPECT_EQ(plugin->dispatch(vst2::effGetChunk, 1, 0, &slot), 0);
    EXPECT_EQ(slot, &slot);
}

TEST_F(BaseAnswersTest, SameAnswersWithNullPointerAfterOpenAndWhileSwitchedOn) {
    // Hosts query before effOpen (Carla, Audacity) and while running, some without a buffer.
    plugin->dispatch(vst2::effOpen);
    plugin->mainsChanged(true);
    for (const Answer& a : kAnswers)
        EXPECT_EQ(plugin->dispatch(a.opcode, a.index, a.value, nullptr, a.opt), a.expected)
            << "opcode " << a.opcode;
}

}  // namespace
}  // namespace veltrim::test

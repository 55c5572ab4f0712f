// SPDX-License-Identifier: MIT
// Proves what a host sees of the plug-in through dlopen and `main`: the entry point's version
// handshake, the record's identity, the name and vendor texts, the pin descriptions, the
// capability answers, and that every call of `main` makes an independent instance that effClose
// destroys.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/shell/shell_host.h"

namespace veltrim::test {
namespace {

using vst2::AEffect;
using vst2::VstInt32;
using vst2::VstIntPtr;

// --- The entry point, with a callback of our own that records every call ---------------------

struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

std::vector<HostCall> gCalls;
VstIntPtr gVersionAnswer = 0;

VstIntPtr recordingCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                            void* ptr, float opt) {
    gCalls.push_back({effect, opcode, index, value, ptr, opt});
    return opcode == vst2::audioMasterVersion ? gVersionAnswer : 0;
}

class EntryPointTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        library = pluginLibrary(&error);
        ASSERT_NE(library, nullptr) << error;
        gCalls.clear();
    }
    const host::PluginLibrary* library = nullptr;
};

TEST_F(EntryPointTest, HostRefusingTheVersionGetsNullAndNoInstanceIsBuilt) {
    gVersionAnswer = 0;
    EXPECT_EQ(library->entry()(&recordingCallback), nullptr);
    // The version query is the only call: construction would have asked for the sample rate.
    ASSERT_EQ(gCalls.size(), 1u);
    const HostCall& call = gCalls[0];
    EXPECT_EQ(call.opcode, vst2::audioMasterVersion);
    EXPECT_EQ(call.effect, nullptr);
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.ptr, nullptr);
    EXPECT_EQ(call.opt, 0.0f);
}

TEST_F(EntryPointTest, VersionIsAskedFirstWithNullRecordThenTheInstanceIsBuilt) {
    gVersionAnswer = 2400;
    AEffect* effect = library->entry()(&recordingCallback);
    ASSERT_NE(effect, nullptr);
    ASSERT_FALSE(gCalls.empty());
    EXPECT_EQ(gCalls[0].opcode, vst2::audioMasterVersion);
    EXPECT_EQ(gCalls[0].effect, nullptr);
    for (std::size_t i = 1; i < gCalls.size(); ++i) {
        EXPECT_NE(gCalls[i].opcode, vst2::audioMasterVersion);
        // Every later callback names the instance's own record.
        EXPECT_EQ(gCalls[i].effect, effect) << "call " << i << " opcode " << gCalls[i].opcode;
    }
    EXPECT_EQ(effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST_F(EntryPointTest, NullCallbackGetsNull) {
    EXPECT_EQ(library->entry()(nullptr), nullptr);
}

// --- Identity --------------------------------------------------------------------------------

using IdentityTest = ShellTest;

TEST_F(IdentityTest, RecordRightAfterMain) {
    const AEffect& e = *plugin->record();
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.numPrograms, 16);
    EXPECT_EQ(e.numParams, 8);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    // HasEditor + CanMono + CanReplacing; no Vu, Clip, ProgramChunks or IsSynth.
    EXPECT_EQ(e.flags, 25);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.uniqueID, 1664495928);
    EXPECT_EQ(e.uniqueID, 0x63363138);
    EXPECT_EQ(e.version, 1);
    EXPECT_NE(e.object, nullptr);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    // Carla calls `process` when both entry points are the same; the accumulating one is its own.
    EXPECT_NE(reinterpret_cast<void*>(e.process), reinterpret_cast<void*>(e.processReplacing));
}

TEST_F(IdentityTest, StartsOnProgramZeroWithItsValues) {
    EXPECT_EQ(plugin->getProgram(), 0);
    EXPECT_EQ(plugin->programName(), "Electric Guitar #1");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plugin->getParameter(i), kFactoryPrograms[0].values[i]) << "parameter " << i;
}

TEST_F(IdentityTest, NameVendorAndProductTexts) {
    struct Case {
        VstInt32 opcode;
        const char* text;
    };
    for (const Case& c : {Case{vst2::effGetEffectName, "Veltrim Flanger"},
                          Case{vst2::effGetVendorString, "Quellmar Audio"},
                          Case{vst2::effGetProductString, "Veltrim Flanger"}}) {
        const TextResult result = textOpcode(c.opcode, 0);
        EXPECT_EQ(result.answer, 1) << "opcode " << c.opcode;
        EXPECT_EQ(result.text, c.text) << "opcode " << c.opcode;
    }
    EXPECT_EQ(plugin->dispatch(vst2::effGetVendorVersion), 1);
    EXPECT_EQ(plugin->dispatch(vst2::effGetVu), 0);
}

// A host record filled with recognisable bytes, to see which fields the plug-in writes.
vst2::VstPinProperties hostPinRecord() {
    vst2::VstPinProperties pin;
    std::memset(&pin, 0x77, sizeof pin);
    std::strcpy(pin.label, "host label");
    pin.flags = 0x4000;
    pin.arrangementType = 1234;
    std::strcpy(pin.shortLabel, "hst");
    return pin;
}

TEST_F(IdentityTest, OutputPinsAreDescribedAndOthersLeftAsTheHostGaveThem) {
    struct Case {
        VstInt32 pin;
        const char* label;
    };
    for (const Case& c : {Case{0, " 1"}, Case{1, " 2"}}) {
        vst2::VstPinProperties pin = hostPinRecord();
        const vst2::VstPinProperties before = pin;
        EXPECT_EQ(plugin->dispatch(vst2::effGetOutputProperties, c.pin, 0, &pin), 1);
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_EQ(pin.flags, vst2::kVstPinIsActive | vst2::kVstPinIsStereo);
        EXPECT_EQ(pin.flags, 3);
        EXPECT_EQ(pin.arrangementType, 1234);
        EXPECT_STREQ(pin.shortLabel, "hst");
        EXPECT_EQ(std::memcmp(pin.future, before.future, sizeof pin.future), 0);
    }
    for (VstInt32 pinIndex : {2, 3, -1, 1000, INT_MIN}) {
        vst2::VstPinProperties pin = hostPinRecord();
        const vst2::VstPinProperties before = pin;
        EXPECT_EQ(plugin->dispatch(vst2::effGetOutputProperties, pinIndex, 0, &pin), 0)
            << "pin " << pinIndex;
        EXPECT_EQ(std::memcmp(&pin, &before, sizeof pin), 0) << "pin " << pinIndex;
    }
}

TEST_F(IdentityTest, NoInputPinIsDescribed) {
    for (VstInt32 pinIndex : {0, 1, 2, -1}) {
        vst2::VstPinProperties pin = hostPinRecord();
        const vst2::VstPinProperties before = pin;
        EXPECT_EQ(plugin->dispatch(vst2::effGetInputProperties, pinIndex, 0, &pin), 0)
            << "pin " << pinIndex;
        EXPECT_EQ(std::memcmp(&pin, &before, sizeof pin), 0) << "pin " << pinIndex;
    }
}

TEST_F(IdentityTest, CanDoAnswersCannotForEveryTextWithoutReadingIt) {
    for (const char* capability :
         {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent",
          "hasCockosExtensions", "bypass", "plugAsSend", "1in1out", "2in2out", ""}) {
        std::vector<char> text(capability, capability + std::strlen(capability) + 1);
        EXPECT_EQ(plugin->dispatch(vst2::effCanDo, 0, 0, text.data()), -1) << capability;
    }
    EXPECT_EQ(plugin->dispatch(vst2::effCanDo, 0, 0, nullptr), -1);
    // A text on a page that cannot be read: any look at it would fault.
    const long pageSize = sysconf(_SC_PAGESIZE);
    void* page = mmap(nullptr, static_cast<std::size_t>(pageSize), PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    EXPECT_EQ(plugin->dispatch(vst2::effCanDo, 0, 0, page), -1);
    munmap(page, static_cast<std::size_t>(pageSize));
}

// --- Instances -------------------------------------------------------------------------------

TEST(InstanceTest, TwoInstancesKeepSeparateParametersAndPrograms) {
    std::string error;
    const host::PluginLibrary* library = pluginLibrary(&error);
    ASSERT_NE(library, nullptr) << error;
    host::HostedPlugin first(*library);
    host::HostedPlugin second(*library);
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(second.valid());
    ASSERT_NE(first.record(), second.record());
    EXPECT_NE(first.record()->object, second.record()->object);

    first.setParameter(2, 0.125f);
    first.setProgramName("Changed in the first");
    first.setProgram(7);
    first.setParameter(0, 0.375f);

    EXPECT_EQ(second.getProgram(), 0);
    EXPECT_EQ(second.getParameter(2), kFactoryPrograms[0].values[2]);
    EXPECT_EQ(second.programName(), "Electric Guitar #1");
    second.setProgram(7);
    EXPECT_EQ(second.getParameter(0), kFactoryPrograms[7].values[0]);

    // And the first kept its own.
    EXPECT_EQ(first.getParameter(0), 0.375f);
    first.setProgram(0);
    EXPECT_EQ(first.getParameter(2), 0.125f);
    EXPECT_EQ(first.programName(), "Changed in the first");

    EXPECT_EQ(first.close(), 1);
    // The second lives on after the first is gone.
    EXPECT_EQ(second.getParameter(0), kFactoryPrograms[7].values[0]);
    EXPECT_EQ(second.close(), 1);
}

// The largest output magnitude of a silent block after a loud one, with effMainsChanged(`mains`)
// in between. Delay 1 ms, no feedback: what comes out of silence is the loud block's echo.
float echoAfterMainsChanged(host::HostedPlugin& plugin, bool mains) {
    const float settings[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) plugin.setParameter(i, settings[i]);
    std::vector<float> loud(512, 0.5f), silent(512, 0.0f), outL(512), outR(512);
    // Served without any effMainsChanged(1) first.
    plugin.processReplacing(loud.data(), loud.data(), outL.data(), outR.data(), 512);
    plugin.mainsChanged(mains);
    plugin.processReplacing(silent.data(), silent.data(), outL.data(), outR.data(), 512);
    float largest = 0.0f;
    for (int i = 0; i < 512; ++i)
        largest = std::max({largest, std::fabs(outL[i]), std::fabs(outR[i])});
    return largest;
}

TEST_F(IdentityTest, SwitchingOffClearsTheSignalHistoryAndSwitchingOnKeepsIt) {
    EXPECT_GT(echoAfterMainsChanged(*plugin, true), 0.05f);
    // Only the generator's tiny noise (at most 3e-8 times the wet gain) reaches the output.
    EXPECT_LT(echoAfterMainsChanged(*plugin, false), 1e-6f);
}

TEST(InstanceTest, CloseAnswersOneForFreshAndUsedInstances) {
    std::string error;
    const host::PluginLibrary* library = pluginLibrary(&error);
    ASSERT_NE(library, nullptr) << error;
    host::HostedPlugin fresh(*library);
    ASSERT_TRUE(fresh.valid());
    EXPECT_EQ(fresh.close(), 1);

    host::HostedPlugin used(*library);
    ASSERT_TRUE(used.valid());
    used.setSampleRate(48000.0f);
    used.mainsChanged(true);
    std::vector<float> in(256, 0.25f), outL(256), outR(256);
    used.processReplacing(in.data(), in.data(), outL.data(), outR.data(), 256);
    used.mainsChanged(false);
    EXPECT_EQ(used.close(), 1);
}

}  // namespace
}  // namespace veltrim::test

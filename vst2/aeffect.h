// SPDX-License-Identifier: MIT
// Our own declarations of the VST 2 binary interface as Linux hosts on x86_64 use it:
// the plug-in record, the opcodes in both directions, and the records that cross the boundary.
#pragma once

#include <cstdint>

namespace vst2 {

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

// Fixes the memory layout and numbers that a host and a plug-in, built separately, must agree on.
// The plug-in fills one AEffect with function pointers, counts and flags. The host then drives it
// through that record: general requests go through the single dispatcher, selected by opcode,
// while audio blocks and parameter values have their own direct pointers. Requests in the other
// direction go through an audioMasterCallback of the same shape. Sizes, field order and enumerator
// values are therefore a binary contract, and the static_asserts catch a changed record size at
// compile time.
struct AEffect;

// Host callback and plug-in dispatcher share one signature.
using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float value);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// Four characters packed with the first in the most significant byte.
constexpr VstInt32 fourCC(char a, char b, char c, char d) {
    // Going through unsigned char stops sign extension: where char is signed, a byte of 0xE9 would
    // otherwise widen to 0xFFFFFFE9 and its high bits would overwrite the characters packed before
    // it. Shifting as uint32 keeps the top character out of signed overflow.
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// Works out to 0x56737450: 'V' 0x56, 's' 0x73, 't' 0x74, 'P' 0x50.
constexpr VstInt32 kEffectMagic = fourCC('V', 's', 't', 'P');

// The plug-in record: 192 bytes, natural alignment.
struct AEffect {
    VstInt32 magic;
    // Sits at offset 8, not 4: the compiler pads after the 32-bit magic so that the pointer is
    // aligned.
    AEffectDispatcherProc dispatcher;
    // Adds its result to what the output buffers already hold, whereas processReplacing overwrites
    // them.
    AEffectProcessProc process;  // accumulating
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    // Starts at offset 64, after four bytes of padding behind flags.
    VstIntPtr resvd1;  // host-owned
    VstIntPtr resvd2;  // host-owned
    // Latency in samples, which a host uses for delay compensation.
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;  // the plug-in's own pointer
    void* user;    // host-owned
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    // Meant to be called only when effFlagsCanDoubleReplacing is set in flags.
    AEffectProcessDoubleProc processDoubleReplacing;
    // Starts at offset 136, so its 56 bytes bring the record to 192; a field added before it must
    // be taken out of this space.
    char future[56];
};

// Checks the total only: swapping two fields of equal size would still compile and break the
// layout.
static_assert(sizeof(AEffect) == 192);

enum AEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    // Bits 6 and 7 are skipped here, as are 10 and 11 below, so the shifts can't be renumbered as
    // a run.
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host to plug-in.
enum AEffectOpcodes : VstInt32 {
    effOpen = 0,
    // The plug-in frees itself in this call, so the host must not use the AEffect afterwards.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    // The rate arrives in opt, while effSetBlockSize passes its frame count in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // value tells the direction: 1 switches processing on, 0 switches it off.
    effMainsChanged = 12,
    // ptr is an ERect**: the plug-in stores the address of its own rectangle there, so that
    // rectangle must outlive the call.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    // The plug-in writes its data's address through ptr and returns the byte count, so the memory
    // must stay valid after the return.
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Plug-in to host.
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // The answer is a VstTimeInfo pointer carried in the VstIntPtr result, and it may be null;
    // value holds the wanted validity flags.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Buffer sizes, terminating zero included.
constexpr int kVstMaxProgNameLen = 24;
// Leaves seven characters of text: "-12.5 dB" has eight and would need nine bytes.
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxLabelLen = 64;
constexpr int kVstMaxShortLabelLen = 8;

// Host transport, 88 bytes.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// Eight doubles (64 bytes) and six 32-bit integers (24) give 88 without padding.
static_assert(sizeof(VstTimeInfo) == 88);

enum VstTimeInfoFlags : VstInt32 {
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    // From here the bits tell which fields hold usable data, rather than a transport state. For
    // example, flags of 0x602 mean playing (0x2), with ppqPos (0x200) and tempo (0x400) valid.
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Description of one input or output pin, 128 bytes.
struct VstPinProperties {
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// 64 + 4 + 4 + 8 + 48 bytes.
static_assert(sizeof(VstPinProperties) == 128);

enum VstPinPropertiesFlags : VstInt32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

// The editor's rectangle in pixels.
struct ERect {
    VstInt16 top;
    VstInt16 left;
    // Edges, not extents: height is bottom minus top, width is right minus left.
    VstInt16 bottom;
    VstInt16 right;
};

static_assert(sizeof(ERect) == 8);

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
};

}  // namespace vst2

// SPDX-License-Identifier: MIT
// Our own declarations of the VST 3 interfaces that the plug-in and our test host use, from both
// sides: the plug-in's (factory, component, processor, controller, units, view) and the host's
// (stream, parameter changes, component handler, frame, run loop, host application).
//
// VST 3 is a COM-style C++ ABI. On x86-64 Linux an interface pointer points at a pointer to a
// table of functions, in declaration order after queryInterface, addRef and release, each taking
// the interface pointer first (plain SysV calls). An abstract class whose pure virtual functions
// are declared in slot order, without a virtual destructor, has exactly that layout under the
// Itanium C++ ABI: the destructors here are protected and non-virtual, so they take no slot and
// nobody deletes through an interface. Where the published interface takes a reference, we take
// a pointer: the same ABI, and a null from a hostile host can be tested for.
//
// Interface IDs are 16 bytes; on Linux they are written as the four 32-bit words of their
// textual form, each in big-endian byte order. Structs use natural alignment (no packing on
// Linux), which the static_asserts at the end pin down. Strings are UTF-16 (char16_t).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst3 {

// --- Basic types -------------------------------------------------------------------------------

using tresult = std::int32_t;
using TBool = std::uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using CString = const char*;
using FIDString = const char*;
using TUID = std::uint8_t[16];

using ParamID = std::uint32_t;
using ParamValue = double;
using SampleRate = double;
using TSamples = std::int64_t;
using TQuarterNotes = double;
using SpeakerArrangement = std::uint64_t;
using MediaType = std::int32_t;
using BusDirection = std::int32_t;
using BusType = std::int32_t;
using IoMode = std::int32_t;
using UnitID = std::int32_t;
using ProgramListID = std::int32_t;
using FileDescriptor = int;
using TimerInterval = std::uint64_t;

// Result codes on Linux (not the Windows COM values).
inline constexpr tresult kNoInterface = -1;
// Success is zero, so compare a result with kResultOk instead of using it as a truth value: `if
// (result)` is taken for kResultFalse and for the errors.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
// A plain "no" to a question, as opposed to the error codes around it. It is still non-zero.
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// --- Interface and class IDs -------------------------------------------------------------------

// An interface or class ID: its four 32-bit words, each stored most significant byte first.
struct Uid {
    // Bytes rather than words, so that comparing with a TUID is a plain memory comparison,
    // independent of the machine's byte order and of alignment.
    std::uint8_t bytes[16];

    // Whether the 16 bytes at `other` are this ID; false for null.
    bool matches(const std::uint8_t* other) const {
        // The null test comes first because memcmp must not be given a null pointer. Callers can
        // therefore pass on a pointer from the other side unchecked, as the factory does with the
        // class ID.
        return other && std::memcmp(bytes, other, sizeof bytes) == 0;
    }
    const std::uint8_t* data() const { return bytes; }
};

// The shift runs through 24, 16, 8 and 0 for the four bytes of a word. So a = 0x7A4D811C fills
// bytes 0 to 3 with 7A, 4D, 81, 1C, although x86 would hold the word in memory the other way
// round.
constexpr Uid makeUid(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Uid id{};
    const std::uint32_t words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            id.bytes[w * 4 + i] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * i));
    return id;
}

// --- FUnknown ----------------------------------------------------------------------------------

class FUnknown {
  public:
    // The same ID as COM's IUnknown. Each derived interface declares an `iid` of its own that
    // hides this one, so code in a class that implements several interfaces has to name the one it
    // means, as in `FUnknown::iid`.
    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // Stores the interface `iid` of this object in *obj (with a reference added) and answers
    // kResultOk, or stores null and answers kNoInterface.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    // The counts that addRef and release return are no basis for decisions: our factory, for one,
    // answers 1 from both whatever the number of references.
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;

  protected:
    ~FUnknown() = default;
};

// Forward declarations of interfaces named before they are declared.
class IBStream;
class IPlugView;
class IPlugFrame;
class IComponentHandler;
class IParameterChanges;
class IEventList;  // note events; this plug-in takes none, so only its pointer is declared
class IMessage;

// --- Host application and plug-in base ---------------------------------------------------------

class IHostApplication : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    // An array parameter is really a pointer, so `sizeof name` in an implementation is 8 and not
    // 256. The room of 128 units, with the terminating zero, is a convention that both sides keep.
    virtual tresult getName(String128 name) = 0;
    // The two IDs are inputs although they are not const, so the result of Uid::data() cannot be
    // passed here without a copy or a cast.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

  protected:
    ~IHostApplication() = default;
};

// Base of both IComponent and IEditController. An object that implements both holds two copies of
// this base, so its conversion to IPluginBase or FUnknown has to go through one of them. For
// FUnknown use the same path each time: in COM, that pointer is the object's identity.
class IPluginBase : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

  protected:
    ~IPluginBase() = default;
};

// --- Factory -----------------------------------------------------------------------------------

struct PFactoryInfo {
    // Bit values to be combined in `flags`. The numbering skips 1 << 2, so a new flag cannot be
    // valued by counting on from the one before.
    enum FactoryFlags : std::int32_t {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    // The lengths of the three texts are part of the ABI and include the terminating zero.
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

// The largest 32-bit signed number, used as the cardinality of a class that may be instantiated
// any number of times.
inline constexpr std::int32_t kManyInstances = 0x7FFFFFFF;

// PClassInfo2 and PClassInfoW repeat these four members under the same names, which is what lets
// the factory fill the three forms with one template.
struct PClassInfo {
    std::uint8_t cid[16];
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

// Bits for `classFlags` in PClassInfo2 and PClassInfoW. The shorter PClassInfo has no place for
// them.
enum ComponentFlags : std::uint32_t {
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

// The first four members lie exactly as in PClassInfo, so the added ones begin at byte 116, the
// size of that struct.
struct PClassInfo2 {
    std::uint8_t cid[16];
    std::int32_t cardinality;
    char category[32];
    char name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Just name, vendor and the two versions are UTF-16 here; category and subCategories stay char.
// The wider name takes 128 bytes instead of 64, which moves classFlags from 116 to 180.
struct PClassInfoW {
    std::uint8_t cid[16];
    std::int32_t cardinality;
    char category[32];
    char16_t name[64];
    std::uint32_t classFlags;
    char subCategories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdkVersion[64];
};

// The declaration order is the ABI. Counting queryInterface as slot 0, getFactoryInfo is slot 3
// and createInstance slot 6; swapping two lines here would still compile, but calls would land in
// the wrong function.
class IPluginFactory : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual tresult getClassInfo(std::int32_t index, PClassInfo* info) = 0;
    virtual tresult createInstance(const std::uint8_t* cid, const std::uint8_t* iid,
                                   void** obj) = 0;

  protected:
    ~IPluginFactory() = default;
};

// A later version of an interface is derived from the earlier one, so its functions follow in the
// table, here in slot 7, and callers that know just the old interface find their slots unchanged.
// Adding a function to the old class instead would shift this one.
class IPluginFactory2 : public IPluginFactory {
  public:
    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult getClassInfo2(std::int32_t index, PClassInfo2* info) = 0;

  protected:
    ~IPluginFactory2() = default;
};

// Adds slots 8 and 9. An object that implements this interface can answer a query for the two
// earlier ones with the same pointer.
class IPluginFactory3 : public IPluginFactory2 {
  public:
    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

  protected:
    ~IPluginFactory3() = default;
};

// The category of an audio effect or instrument class.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";

// --- Stream ------------------------------------------------------------------------------------

class IBStream : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    enum IStreamSeekMode : std::int32_t { kIBSeekSet = 0, kIBSeekCur, kIBSeekEnd };
    // The number of bytes really read comes back in numBytesRead and can be smaller than the
    // number asked for, so a reader has to check it, not just the result code.
    virtual tresult read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) = 0;
    virtual tresult write(void* buffer, std::int32_t numBytes, std::int32_t* numBytesWritten) = 0;
    // `mode` is one of IStreamSeekMode. The position is signed because the modes relative to the
    // current position or the end can go backwards.
    virtual tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) = 0;
    virtual tresult tell(std::int64_t* pos) = 0;

  protected:
    ~IBStream() = default;
};

// --- Component ---------------------------------------------------------------------------------

enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
// These enumerations just name values. The interface functions take the plain integer types, so a
// number outside the enumeration can arrive and an implementation has to handle it.
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

// Three 32-bit numbers put the name at byte 12. Its 128 units take 256 bytes, so busType follows
// at 268.
struct BusInfo {
    enum BusFlags : std::uint32_t { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    MediaType mediaType;
    BusDirection direction;
    std::int32_t channelCount;
    String128 name;
    BusType busType;
    std::uint32_t flags;
};

struct RoutingInfo {
    MediaType mediaType;
    std::int32_t busIndex;
    std::int32_t channel;
};

class IComponent : public IPluginBase {
  public:
    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // An output despite its type: the parameter is a pointer to the caller's 16 bytes, which the
    // implementation fills.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    // The count itself is the return value, so there is no room for an error code; a type or
    // direction without buses is answered with 0.
    virtual std::int32_t getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, std::int32_t index,
                               BusInfo* bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
    // TBool is one byte wide and not a C++ bool. Test it against zero rather than comparing it
    // with 1.
    virtual tresult activateBus(MediaType type, BusDirection dir, std::int32_t index,
                                TBool state) = 0;
    // The host calls IAudioProcessor::setupProcessing while the component is inactive, then this
    // with a true state, and after that setProcessing and process.
    virtual tresult setActive(TBool state) = 0;
    // The host also hands a stream with this state to IEditController::setComponentState, so that
    // the controller can follow the processor. A change of the format affects both readers.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

  protected:
    ~IComponent() = default;
};

// --- Audio processor ---------------------------------------------------------------------------

namespace SpeakerArr {
// An arrangement is a set of bits, one for each speaker, so the number of bits set is the number
// of channels: kStereo is 1 | 2 = 3, two channels.
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
// Mono has a bit of its own, 0x80000, and is not the left speaker alone. The shift is done in int,
// which is enough for bit 19; a speaker at bit 31 or above would need a 64-bit 1.
inline constexpr SpeakerArrangement kSpeakerM = 1 << 19;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
}  // namespace SpeakerArr

// The sample size decides which member of the union in AudioBusBuffers may be read.
enum SymbolicSampleSizes : std::int32_t { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : std::int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

inline constexpr std::uint32_t kNoTail = 0;
// All 32 bits set, so it is no real length: code that adds to a tail or converts it to seconds
// must test for this value first.
inline constexpr std::uint32_t kInfiniteTail = 0xFFFFFFFFu;

// The three integers end at byte 12, and the double needs a multiple of 8, so four bytes of
// padding put sampleRate at 16.
struct ProcessSetup {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    std::int32_t maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    std::int32_t numChannels;
    // One bit for each channel, the lowest for channel 0: a stereo bus with both channels silent
    // has the value 3. Four bytes of padding lie before it.
    std::uint64_t silenceFlags;
    // Both members are pointers at byte 16, so the struct looks the same for either sample size.
    // It does not say which one applies; that is symbolicSampleSize in ProcessData.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct Chord {
    std::uint8_t keyNote;
    std::uint8_t rootNote;
    std::int16_t chordMask;
};

struct FrameRate {
    std::uint32_t framesPerSecond;
    std::uint32_t flags;
};

struct ProcessContext {
    // The flags with Valid in their names tell which fields hold a value for this block: `tempo`,
    // for example, may be read only if state & (1 << 10) is not zero. kPlaying, kCycleActive and
    // kRecording instead describe the transport itself. The bit numbers have gaps.
    enum StatesAndFlags : std::uint32_t {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };
    std::uint32_t state;
    // Preceded by four bytes of padding, since `state` takes just four and a double starts at a
    // multiple of 8.
    double sampleRate;
    TSamples projectTimeSamples;  // always valid
    std::int64_t systemTime;
    TSamples continousTimeSamples;
    // Musical times count quarter notes, not beats of the time signature: at a tempo of 120, one
    // second is 2.0, and a 6/8 bar is 3.0 long.
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    Chord chord;
    std::int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    // Ends at byte 108. The 8-byte alignment of the doubles rounds the struct up to 112.
    std::int32_t samplesToNextClock;
};

struct ProcessData {
    std::int32_t processMode;
    std::int32_t symbolicSampleSize;
    // Can be 0: a host may call process just to hand over parameter changes, without audio to work
    // on. The upper limit is maxSamplesPerBlock from the last ProcessSetup.
    std::int32_t numSamples;
    std::int32_t numInputs;
    std::int32_t numOutputs;
    // Arrays of numInputs and numOutputs entries, one for each bus and not for each channel. The
    // five integers before them end at byte 20, so padding brings this pointer to 24.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // From here down a pointer can be null when the host has nothing to pass, so a processor tests
    // it before use.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // The counts are numbers of buses, and each array entry is the arrangement of one whole bus. A
    // stereo effect with one input and one output gets two counts of 1, not of 2.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns,
                                       SpeakerArrangement* outputs, std::int32_t numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, std::int32_t index,
                                      SpeakerArrangement* arr) = 0;
    virtual tresult canProcessSampleSize(std::int32_t symbolicSampleSize) = 0;
    virtual std::uint32_t getLatencySamples() = 0;
    // The place to allocate for the announced sample rate and block size, because process runs on
    // the audio thread and should not allocate or wait there.
    virtual tresult setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData* data) = 0;
    virtual std::uint32_t getTailSamples() = 0;

  protected:
    ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    // These bits are numbered differently from the flags in ProcessContext and must not be mixed
    // with them: the tempo is 1 << 6 here, but its valid flag there is 1 << 10.
    enum Flags : std::uint32_t {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };
    virtual std::uint32_t getProcessContextRequirements() = 0;

  protected:
    ~IProcessContextRequirements() = default;
};

// --- Parameter changes (host side: the host implements them, the processor reads them) --------

class IParamValueQueue : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    // A queue belongs to one parameter and holds its changes within one block.
    virtual ParamID getParameterId() = 0;
    virtual std::int32_t getPointCount() = 0;
    // The index runs from 0 to getPointCount() - 1. Offsets count samples from the start of the
    // block and values are normalized, 0 to 1. The points are in order of time, so a processor
    // that does not need the steps between can take the last one.
    virtual tresult getPoint(std::int32_t index, std::int32_t* sampleOffset, ParamValue* value) = 0;
    // `index` is an output here, the place at which the point was put.
    virtual tresult addPoint(std::int32_t sampleOffset, ParamValue value, std::int32_t* index) = 0;

  protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    // The number of parameters that changed in this block, not the number that the plug-in has.
    virtual std::int32_t getParameterCount() = 0;
    // The index is a position in this list, not a parameter ID; the queue's getParameterId tells
    // which parameter it is for.
    virtual IParamValueQueue* getParameterData(std::int32_t index) = 0;
    // `id` is passed by address.
    virtual IParamValueQueue* addParameterData(const ParamID* id, std::int32_t* index) = 0;

  protected:
    ~IParameterChanges() = default;
};

// --- Edit controller ---------------------------------------------------------------------------

struct ParameterInfo {
    // Bits for `flags`. After kIsHidden the numbering jumps from bit 4 to bit 15.
    enum ParameterFlags : std::int32_t {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    // The three texts take 256 bytes each, 768 in all, and end at byte 772.
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps, one less than the number of values: 0 is a continuous parameter, 1 a
    // switch, and 3 a choice of four values at 0, 1/3, 2/3 and 1. With its four bytes it also
    // brings the double after it to 776, a multiple of 8, without padding.
    std::int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    std::int32_t flags;
};

// Bits that can be joined in one call of restartComponent: new parameter values together with a
// new latency are 4 | 8 = 12.
enum RestartFlags : std::int32_t {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
};

class IComponentHandler : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    // The controller brackets a user's gesture: beginEdit, then performEdit for each change, then
    // endEdit for the same ID. A missing endEdit leaves the host believing that the control is
    // still held.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(std::int32_t flags) = 0;

  protected:
    ~IComponentHandler() = default;
};

// The name of the editor view that createView is asked for.
inline constexpr const char* kEditorViewType = "editor";

class IEditController : public IPluginBase {
  public:
    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    virtual tresult setComponentState(IBStream* state) = 0;
    // IComponent declares setState and getState with the same signatures. In a class derived from
    // both interfaces, one override fills both table slots, so it cannot tell from the call
    // whether the component's or the controller's state is meant.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual std::int32_t getParameterCount() = 0;
    // The index runs from 0 to getParameterCount() - 1 and serves to list the parameters. The
    // functions below take the ID from ParameterInfo instead, which need not equal the index.
    virtual tresult getParameterInfo(std::int32_t paramIndex, ParameterInfo* info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0;
    // The text is an input although it is not const; the result goes to valueNormalized.
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue* valueNormalized) = 0;
    // This and the next two return the value itself and so have no way to report an unknown ID.
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    // The way from the host to the controller, opposite to IComponentHandler::performEdit. An
    // implementation updates what it shows and must not report the value back as an edit.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The caller receives the view with one reference that it must release, or null if there is no
    // view of that name.
    virtual IPlugView* createView(FIDString name) = 0;

  protected:
    ~IEditController() = default;
};

// --- Units and program lists -------------------------------------------------------------------

inline constexpr UnitID kRootUnitId = 0;
// The parent of the root unit, which has none above it. Zero would not do, as that is the root's
// own ID.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    std::int32_t programCount;
};

class IUnitInfo : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    // Units and program lists are counted and described by index, but the later functions take the
    // IDs found in UnitInfo and ProgramListInfo. An index and an ID are both plain 32-bit
    // integers, so the compiler does not notice a mix-up.
    virtual std::int32_t getUnitCount() = 0;
    virtual tresult getUnitInfo(std::int32_t unitIndex, UnitInfo* info) = 0;
    virtual std::int32_t getProgramListCount() = 0;
    virtual tresult getProgramListInfo(std::int32_t listIndex, ProgramListInfo* info) = 0;
    virtual tresult getProgramName(ProgramListID listId, std::int32_t programIndex,
                                   String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, std::int32_t programIndex,
                                   CString attributeId, String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, std::int32_t programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, std::int32_t programIndex,
                                        std::int16_t midiPitch, String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, std::int32_t busIndex,
                                 std::int32_t channel, UnitID* unitId) = 0;
    virtual tresult setUnitProgramData(std::int32_t listOrUnitId, std::int32_t programIndex,
                                       IBStream* data) = 0;

  protected:
    ~IUnitInfo() = default;
};

// --- Messages and connection points (the usual processor/controller split) ---------------------

class IAttributeList : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    using AttrID = const char*;
    virtual tresult setInt(AttrID id, std::int64_t value) = 0;
    virtual tresult getInt(AttrID id, std::int64_t* value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double* value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size is in bytes, not in units: a buffer of 128 TChar is passed as 256.
    virtual tresult getString(AttrID id, TChar* string, std::uint32_t sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, std::uint32_t sizeInBytes) = 0;
    // Gives out a pointer to the data rather than filling a buffer, so the caller must not free it
    // and should copy what it needs beyond the life of the list.
    virtual tresult getBinary(AttrID id, const void** data, std::uint32_t* sizeInBytes) = 0;

  protected:
    ~IAttributeList() = default;
};

class IMessage : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;

  protected:
    ~IMessage() = default;
};

class IConnectionPoint : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    // `other` can be an object of the host's that stands between the two sides, so it must not be
    // cast to one of the plug-in's own classes.
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;

  protected:
    ~IConnectionPoint() = default;
};

// --- View, frame and the Linux run loop --------------------------------------------------------

struct ViewRect {
    // The four values are edges, not a position and a size: the width is right - left and the
    // height is bottom - top.
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// The platform type of an X11 window ID, passed as the parent to IPlugView::attached.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

class IPlugView : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    // Like canResize, a question answered by kResultTrue or kResultFalse. As kResultTrue is 0, a
    // yes is the zero.
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // For X11 the value of `parent` is the window ID itself, turned into a pointer. Convert it
    // back to an integer and do not dereference it.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16_t key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16_t key, std::int16_t keyCode, std::int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    // Tells the view the size that it now has. A view that wants another size asks through
    // IPlugFrame::resizeView.
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    // The host sets the frame before it calls attached, so that the view can find the run loop
    // when it opens. It can pass null to take the frame away.
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // The rectangle is input and output: the view changes it in place to the nearest size it
    // accepts.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

  protected:
    ~IPlugView() = default;
};

// A view's scale factor from the host (device pixels per view pixel), asked of the view by
// queryInterface; hosts that pass none leave the view to find its own.
class IPlugViewContentScaleSupport : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    // With a factor of 1.5, a view 400 units wide covers 600 device pixels.
    virtual tresult setContentScaleFactor(float factor) = 0;

  protected:
    ~IPlugViewContentScaleSupport() = default;
};

class IPlugFrame : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // The host answers an accepted request by calling onSize on the view, possibly before this
    // returns, so the caller must be ready for that call.
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

  protected:
    ~IPlugFrame() = default;
};

class IEventHandler : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    // Implemented by the plug-in and called by the host's loop when the descriptor has something
    // to read. It runs on the user interface's thread, so slow work here holds up the host's
    // windows as well.
    virtual void onFDIsSet(FileDescriptor fd) = 0;

  protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void onTimer() = 0;

  protected:
    ~ITimerHandler() = default;
};

// The host's event loop on Linux, found by queryInterface on the IPlugFrame.
class IRunLoop : public FUnknown {
  public:
    static constexpr Uid iid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    // The loop calls back through this pointer later, so the handler has to be unregistered before
    // it is destroyed. The same holds for timers.
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Takes no descriptor: the handler alone tells what to remove. Separate handler objects let
    // two descriptors be removed independently.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    // The timer repeats until it is unregistered. An interval of 16 milliseconds gives about 60
    // calls a second.
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

  protected:
    ~IRunLoop() = default;
};

// --- The module's entry points -----------------------------------------------------------------

using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();

// --- Layout checks (x86-64 Linux, natural alignment) -------------------------------------------

static_assert(sizeof(void*) == 8, "these declarations describe the 64-bit ABI");
static_assert(sizeof(TChar) == 2);

// 64 + 256 + 128 bytes of text and 4 of flags. When one of these checks fails, a member has
// changed its size or place; the numbers are fixed by the ABI, so correct the struct and not the
// number.
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);

static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);

// 116 bytes as in PClassInfo, then 4 + 128 + 3 * 64 = 324 more.
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

// 52 + 128 + 4 + 128 + 3 * 128 bytes. Each of the four wide texts adds 64 bytes to the 440 of
// PClassInfo2.
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

static_assert(sizeof(RoutingInfo) == 12);

static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);

static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

// 20 bytes of integers, 4 of padding and seven pointers of 8 bytes.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

// The double's alignment of 8 asks for a multiple of 8, and 792 is one already, so no padding
// follows the flags.
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

static_assert(sizeof(UnitInfo) == 268);
static_assert(offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

static_assert(sizeof(ProgramListInfo) == 264);
static_assert(offsetof(ProgramListInfo, name) == 4);
static_assert(offsetof(ProgramListInfo, programCount) == 260);

static_assert(sizeof(ViewRect) == 16);

// Each interface is one table pointer, so that an object may hold several side by side.
static_assert(sizeof(FUnknown) == sizeof(void*));
// Deriving in a single chain adds slots to the table but no data to the object. A data member or a
// second base in an interface would make these checks fail.
static_assert(sizeof(IComponent) == sizeof(void*));
static_assert(sizeof(IPluginFactory3) == sizeof(void*));

}  // namespace vst3

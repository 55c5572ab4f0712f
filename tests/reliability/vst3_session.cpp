// SPDX-License-Identifier: MIT
// The VST 3 host session: steps, the host's objects and buffers, and the checks (see
// vst3_session.h).
#include "tests/reliability/vst3_session.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/reliability/session_input.h"
#include "tools/vst3host/vst3_host.h"

// Turns a string of bytes into a session of VST 3 host calls on the plug-in linked into this
// program, and answers an empty string or the first broken rule. runVst3Session enters the module
// once per process; a Vst3Session then draws its choices from one ByteReader, with run looping
// over steps until the input, the step limit or a failure ends it, and checking the parameters
// after each step. Processor, controller and units are further interfaces of the one component, so
// create and releaseInstance set and drop them together. The order of reads gives each byte its
// meaning, so moving one read changes what a stored input does.
extern "C" vst3::IPluginFactory* GetPluginFactory();
extern "C" bool ModuleEntry(void* sharedLibraryHandle);
extern "C" bool ModuleExit();

namespace veltrim::reliability {
namespace {

using namespace veltrim::vst3host;

// These limits keep one input from running long, however many bytes it has: the first bounds the
// steps, kMaxFramesPerSession the audio.
constexpr int kMaxSteps = 1024;
// Drawn without regard to the maxSamplesPerBlock of the last setupStep, so a block may well be
// longer than the plug-in was told to expect.
constexpr int kMaxBlockFrames = 8192;
// 262144 frames, that is 32 blocks of the largest size.
constexpr long kMaxFramesPerSession = 1L << 18;
// The exact size getState must write, and the furthest setState may read into a stream. A change
// of the chunk's format has to change this number too.
constexpr std::size_t kChunkSize = 908;
// Must match the class the factory offers; with any other ID create fails and each session ends
// before its first step.
constexpr vst3::Uid kClassId = vst3::makeUid(0xDA10A321, 0x046C4796, 0xBBE8A141, 0x1089B4D1);

// Raised once, at the end of run, so a session still under way is not in it. Atomic, so that
// sessions on several threads can add to it.
std::atomic<unsigned long long> totalCalls{0};

constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr double kNaND = std::numeric_limits<double>::quiet_NaN();

// Doubles of every class: zeros, ends of ranges, NaN, infinities, subnormals, huge, negative.
const double kInterestingDoubles[] = {
    0.0,
    -0.0,
    1.0,
    0.5,
    0.49999999999999994,
    0.5000000000000001,
    1.0000000000000002,
    -1.0,
    kNaND,
    -kNaND,
    kInfD,
    -kInfD,
    std::numeric_limits<double>::min(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::max(),
    -std::numeric_limits<double>::max(),
    1e300,
    -1e300,
    1e-300,
    2.0,
    0.25,
    0.75,
    1.0 / 15.0,
    9.0 / 15.0,
    14.5 / 15.0,
    120.0,
    90.0,
    44100.0,
    -44100.0,
    9007199254740992.0,
    4294967296.0,
};

// Rates no device could run at (zero, negative, NaN, infinite, subnormal) next to ordinary ones.
// setupStep ignores the plug-in's answer to them; what counts is that later blocks and parameters
// still pass the checks.
const double kRates[] = {
    0.0,
    -44100.0,
    kNaND,
    kInfD,
    1.0,
    1000.0,
    1800.0,
    1801.0,
    8000.0,
    22050.0,
    44100.0,
    48000.0,
    88200.0,
    96000.0,
    192000.0,
    384000.0,
    768000.0,
    3.2e6,
    1e7,
    std::numeric_limits<double>::denorm_min(),
    std::numeric_limits<double>::max(),
};

// Serves block sizes, indices, sample offsets and time signatures alike, hence the neighbours of
// powers of two, the negative value and both ends of the type, where adding or negating overflows.
const std::int32_t kInterestingInts[] = {
    0,
    1,
    2,
    -1,
    7,
    8,
    9,
    15,
    16,
    63,
    64,
    255,
    511,
    512,
    1024,
    4095,
    4096,
    8191,
    8192,
    65536,
    std::numeric_limits<std::int32_t>::max(),
    std::numeric_limits<std::int32_t>::min(),
};

// 9007199254740992 is 2^53, beyond which a double no longer holds every integer, and 4294967296 is
// 2^32, which becomes 0 when cut to 32 bits. At the two ends of the type, one more step forward or
// back overflows.
const std::int64_t kInterestingPositions[] = {
    0,
    -1,
    -768,
    44100,
    1000000000,
    -1000000000,
    9007199254740992,
    std::numeric_limits<std::int64_t>::max(),
    std::numeric_limits<std::int64_t>::min(),
    4294967296,
};

// One bit stands for one speaker, so 0x3F asks for six channels, 0x7 for three and the last entry
// for all 64.
const vst3::SpeakerArrangement kArrangements[] = {
    vst3::SpeakerArr::kStereo,    vst3::SpeakerArr::kMono, vst3::SpeakerArr::kEmpty, 0x3F, 0x7,
    ~vst3::SpeakerArrangement{0},
};

// Near misses of the one standard name, in case and with a trailing blank, and null; createView
// may answer null to them.
const char* const kViewNames[] = {"editor", "Editor", "", "editor ", nullptr};
const char* const kPlatformTypes[] = {"X11EmbedWindowID", "HWND", "NSView", "", nullptr};

// Every interface ID the plug-in might be asked for, and some it has not.
const vst3::Uid kInterfaces[] = {
    vst3::FUnknown::iid,         vst3::IPluginBase::iid,
    vst3::IComponent::iid,       vst3::IAudioProcessor::iid,
    vst3::IEditController::iid,  vst3::IUnitInfo::iid,
    vst3::IConnectionPoint::iid, vst3::IProcessContextRequirements::iid,
    vst3::IPlugView::iid,        vst3::IBStream::iid,
    vst3::makeUid(1, 2, 3, 4),
};

// One session: the plug-in instance, the host objects it may hold pointers to, and the running
// totals. It is used once, by a single call of run.
class Vst3Session {
  public:
    explicit Vst3Session(ByteReader& input) : in(input) {}
    // The host objects are declared after the references to the instance, so they would be
    // destroyed first. Releasing here, before any member goes, keeps them alive for whatever the
    // instance still calls on its way out. After a full run nothing is left to release.
    ~Vst3Session() { releaseInstance(); }
    Vst3Session(const Vst3Session&) = delete;
    Vst3Session& operator=(const Vst3Session&) = delete;

    // Answers the failure text, empty when all checks held. The instance goes before the factory
    // that made it, also after a failure.
    std::string run() {
        factory = GetPluginFactory();
        ++calls;
        if (!factory) return "GetPluginFactory answered null";
        create();
        for (int step = 0; step < kMaxSteps && failure.empty() && !in.exhausted(); ++step) {
            runStep();
            // A step may end without an instance, when create failed. The check also runs on
            // instances not yet initialized or already terminated: their parameters must be in
            // range too.
            if (failure.empty() && component) checkParameters();
        }
        releaseInstance();
        factory->release();
        ++calls;
        totalCalls += static_cast<unsigned long long>(calls);
        return failure;
    }

  private:
    // Keeps the first failure only, since later ones may just follow from it. A non-empty text
    // also stops the loop in run.
    void fail(const std::string& what) {
        if (failure.empty()) failure = what;
    }

    // Of the 256 values of the first byte, 144 take a table entry, 64 a value from 0 to 1 in steps
    // of 1/65535, and 48 any bit pattern at all, NaN included. Callers must expect values outside
    // the normalized range.
    double pickDouble() {
        const std::uint8_t how = in.u8();
        if (how < 144) return pickFrom(in, kInterestingDoubles);
        if (how < 208) return static_cast<double>(in.u16()) / 65535.0;
        return doubleFromBits(in.u64());
    }
    // 160 of 256 first bytes lead to the table, the rest to any 32-bit value.
    std::int32_t pickInt() {
        const std::uint8_t how = in.u8();
        if (how < 160) return pickFrom(in, kInterestingInts);
        return static_cast<std::int32_t>(in.u32());
    }
    vst3::ParamID pickId() {
        const std::uint8_t how = in.u8();
        // One byte serves both as the choice and as the ID: 20 gives 20 % 11 = 9, an ID without a
        // parameter.
        if (how < 200) return how % 11;  // 0..8, and 9, 10 that do not exist
        if (how < 224) return 0xFFFFFFFFu;
        return in.u32();
    }

    // Runs one host call or a small group of them, picked by a byte. No legal order is kept:
    // process can come before setupProcessing, and terminate can come twice or before initialize.
    void runStep() {
        const int selector = in.u8() % 16;
        if (tracing) std::fprintf(stderr, "step %d\n", selector);
        // Taken ahead of the test for a component, as it is the one step that needs none.
        if (selector == 0) {
            create();
            return;
        }
        if (!component) return;
        switch (selector) {
            case 1:
                initializeStep();
                break;
            case 2:
                ++calls;
                (in.u8() & 1 ? static_cast<vst3::IPluginBase*>(controller.get())
                             : static_cast<vst3::IPluginBase*>(component.get()))
                    ->terminate();
                break;
            case 3:
                ++calls;
                component->setActive(in.u8() & 1);
                break;
            case 4:
                setupStep();
                break;
            case 5:
                ++calls;
                processor->setProcessing(in.u8() & 1);
                break;
            case 6:
                processStep();
                break;
            case 7: {
                const vst3::ParamID id = pickId();
                const double value = pickDouble();
                ++calls;
                // The value may be NaN, infinite or far outside 0 to 1. checkParameters, right
                // after the step, demands that the stored one is not.
                controller->setParamNormalized(id, value);
                break;
            }
            case 8:
                readStep();
                break;
            case 9:
                setStateStep();
                break;
            case 10:
                getStateStep();
                break;
            case 11:
                busStep();
                break;
            case 12:
                unitStep();
                break;
            case 13:
                viewStep();
                break;
            case 14:
                interfaceStep();
                break;
            case 15:
                handlerStep();
                break;
        }
    }

    // A new instance (the old one released in whatever state it is), initialized or not.
    void create() {
        // Read before anything else, so that create uses up one byte whether it succeeds or not.
        const std::uint8_t flags = in.u8();
        releaseInstance();
        ++calls;
        if (factory->createInstance(kClassId.bytes, vst3::IComponent::iid.bytes, component.out()) !=
                vst3::kResultOk ||
            !component) {
            fail("createInstance refused the class");
            return;
        }
        processor = query<vst3::IAudioProcessor>(component.get());
        controller = query<vst3::IEditController>(component.get());
        units = query<vst3::IUnitInfo>(component.get());
        calls += 3;
        // The session calls all three without further tests, so an instance lacking one is a
        // failure and is released at once.
        if (!processor || !controller || !units) {
            fail("the component lacks an interface");
            releaseInstance();
            return;
        }
        // Half of the instances stay uninitialized, and the following steps then meet them in that
        // state.
        if (flags & 1) {
            ++calls;
            component->initialize(&host);
        }
    }

    // Lets go of the view first, then the further interfaces, and the component last. Calling it
    // again with nothing held does nothing, which create, run and the destructor rely on.
    void releaseInstance() {
        if (view) {
            ++calls;
            view.reset();
        }
        units.reset();
        controller.reset();
        processor.reset();
        if (component) {
            // One call for the component and one for each of the three interfaces reset above.
            calls += 4;
            component.reset();
        }
    }

    // The low two bits choose the context: 1 the host, 2 an object of the wrong kind, 0 and 3
    // null. Bit 2 sends the call through the controller instead of the component. An instance may
    // be initialized several times this way.
    void initializeStep() {
        const std::uint8_t how = in.u8();
        vst3::FUnknown* context = nullptr;
        if ((how & 3) == 1) context = &host;
        if ((how & 3) == 2) context = &stream;  // not a host application
        ++calls;
        (how & 4 ? static_cast<vst3::IPluginBase*>(controller.get())
                 : static_cast<vst3::IPluginBase*>(component.get()))
            ->initialize(context);
    }

    void setupStep() {
        vst3::ProcessSetup setup{};
        // The standard has modes 0 to 2, so 3 is one the plug-in does not know.
        setup.processMode = in.u8() % 4;
        const std::uint8_t size = in.u8();
        // Below 200 the byte gives 0 or 1, the two real sample sizes; above, any number.
        setup.symbolicSampleSize = size < 200 ? size % 2 : static_cast<std::int32_t>(in.u32());
        setup.maxSamplesPerBlock = pickInt();
        setup.sampleRate = in.u8() < 224 ? pickFrom(in, kRates) : doubleFromBits(in.u64());
        ++calls;
        processor->setupProcessing(&setup);
    }

    // A ProcessContext with a field of every float class, any state bits.
    void fillContext(vst3::ProcessContext& c, long position) {
        const std::uint8_t how = in.u8();
        // In this branch the context fits the blocks before it, with the song position that
        // processStep keeps. Otherwise each field below is drawn by itself, and the state bits may
        // vouch for fields holding NaN.
        if (how < 96) {
            // A plausible host: playing or not, tempo from the table.
            c = makeContext(44100.0, pickDouble(), static_cast<double>(position), how & 1);
            return;
        }
        c.state = in.u32();
        c.sampleRate = pickDouble();
        c.projectTimeSamples = in.u8() < 200 ? pickFrom(in, kInterestingPositions)
                                             : static_cast<std::int64_t>(in.u64());
        c.systemTime = static_cast<std::int64_t>(in.u64());
        c.continousTimeSamples = pickFrom(in, kInterestingPositions);
        c.projectTimeMusic = pickDouble();
        c.barPositionMusic = pickDouble();
        c.cycleStartMusic = pickDouble();
        c.cycleEndMusic = pickDouble();
        c.tempo = pickDouble();
        c.timeSigNumerator = pickInt();
        c.timeSigDenominator = pickInt();
        c.samplesToNextClock = pickInt();
    }

    // Queues with points in any order, at any offset.
    void fillChanges(ParameterChanges& changes, int frames) {
        // Up to 5 queues of up to 5 points. IDs are drawn anew for each queue, so two may name the
        // same parameter.
        const int queues = in.u8() % 6;
        for (int q = 0; q < queues; ++q) {
            ParamValueQueue& queue = changes.addQueue(pickId());
            const int points = in.u8() % 6;
            for (int p = 0; p < points; ++p) {
                const std::uint8_t how = in.u8();
                std::int32_t offset;
                // Cases 0, 1 and 4 land inside a block that has frames, 2 from its end onward, 3
                // before its start. For 64 frames, the byte 50 gives 50 % 6 = 2 and 50 >> 4 = 3,
                // so offset 67; the byte 33 gives case 3 and offset -1 - 2 = -3.
                switch (how % 6) {
                    case 0:
                        offset = 0;
                        break;
                    case 1:
                        offset = frames > 0 ? frames - 1 : 0;
                        break;
                    case 2:
                        offset = frames + (how >> 4);
                        break;
                    case 3:
                        offset = -1 - (how >> 4);
                        break;
                    case 4:
                        // An empty or negative block has no offset to draw, and the remainder by 0
                        // would be undefined.
                        offset = frames > 0 ? in.u16() % frames : 0;
                        break;
                    default:
                        offset = pickInt();
                        break;
                }
                // Added as drawn, without sorting, so offsets can run backward or repeat within a
                // queue.
                queue.points.push_back({offset, pickDouble()});
            }
        }
    }

    // Builds one block with its buses, parameter changes and context, calls process, and checks
    // the output where the block was a proper one. Sizes, tables and sample formats may contradict
    // each other on purpose.
    void processStep() {
        const std::uint8_t flags = in.u8();
        const std::uint16_t sizeBits = in.u16();
        // Short blocks have 0 to 64 frames, others 0 to 8192. With flags 0xC0 and sizeBits 0x8010
        // (32784), 32784 % 8193 = 12, and the three set top bits make it -12.
        int frames = (flags & 0x20) ? sizeBits % 65 : sizeBits % (kMaxBlockFrames + 1);
        if ((flags & 0xC0) == 0xC0 && (sizeBits & 0x8000)) frames = -frames;
        // Only blocks with frames draw on the session's budget, and the last of them is cut to
        // what remains. Once it is spent, empty and negative blocks still reach the plug-in.
        if (frames > 0) {
            const long left = kMaxFramesPerSession - framesProcessed;
            if (left <= 0) return;
            frames = static_cast<int>(std::min<long>(frames, left));
            framesProcessed += frames;
        }
        // A negative count must not be cast to size_t, where it would become huge; such a block
        // gets empty buffers.
        const std::size_t cells = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        // Exactly sized buffers: any access past the block is an overrun.
        std::vector<float> inL(cells), inR(cells), outL(cells), outR(cells);
        fillSignal(in, inL, inR, static_cast<int>(cells));
        bool sane = true;
        for (std::size_t i = 0; i < cells; ++i) sane = sane && isSane(inL[i]) && isSane(inR[i]);

        // Buses: normal (one stereo in, one stereo out), none, lying channel counts, null
        // channel tables, in place.
        const int busKind = in.u8() % 8;
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        // In place: the plug-in writes over its own input. The output check reads through outputs,
        // so it looks at the right memory in this case too.
        if (busKind == 6) {
            outputs[0] = inL.data();
            outputs[1] = inR.data();
        }
        vst3::AudioBusBuffers inBus{}, outBus{};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;
        vst3::ProcessData data{};
        data.processMode = vst3::kRealtime;
        data.symbolicSampleSize = (flags & 0x10) ? vst3::kSample64 : vst3::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        // True while the block is one whose output can be judged: float samples with complete
        // stereo buses. The buffers hold floats even when the block is announced as 64-bit, and
        // the odd bus layouts below clear the flag as well.
        bool whole = data.symbolicSampleSize == vst3::kSample32;
        switch (busKind) {
            case 1:  // no buses
                data.numInputs = data.numOutputs = 0;
                data.inputs = data.outputs = nullptr;
                whole = false;
                break;
            case 2:  // mono buses
                inBus.numChannels = outBus.numChannels = 1;
                whole = false;
                break;
            case 3:  // no channels
                inBus.numChannels = outBus.numChannels = 0;
                whole = false;
                break;
            case 4:  // a count of buses with null tables
                // Both counts stay 1, so the plug-in has to look at the pointers and not only at
                // the counts.
                data.inputs = data.outputs = nullptr;
                whole = false;
                break;
            case 5:  // null channel tables
                inBus.channelBuffers32 = nullptr;
                outBus.channelBuffers32 = nullptr;
                whole = false;
                break;
            case 7:  // output only
                data.numInputs = 0;
                data.inputs = nullptr;
                whole = false;
                break;
            default:
                break;
        }
        ParameterChanges changes, output;
        fillChanges(changes, frames);
        const std::uint8_t extras = in.u8();
        // Bits 0 and 1 leave the input changes out and put the output changes in; bit 2 adds a
        // context, otherwise processContext stays null.
        data.inputParameterChanges = (extras & 1) ? nullptr : &changes;
        data.outputParameterChanges = (extras & 2) ? &output : nullptr;
        vst3::ProcessContext context{};
        if (extras & 4) {
            fillContext(context, songPosition);
            data.processContext = &context;
        }
        ++calls;
        const vst3::tresult result = processor->process(&data);
        // The song moves on even when the block was refused, as a host's transport would.
        if (frames > 0) songPosition += frames;
        if (tracing)
            std::fprintf(stderr, "  process %d frames, buses %d, result %d\n", frames, busKind,
                         result);
        // sane speaks of this block's input alone. Bad samples in an earlier block, or any
        // parameters and rates set before, are no excuse for a NaN that lingers into this one.
        if (result != vst3::kResultOk || !whole || !sane || frames <= 0) return;
        const float* outs[2] = {outputs[0], outputs[1]};
        for (int i = 0; i < frames; ++i) {
            if (!std::isfinite(outs[0][i]) || !std::isfinite(outs[1][i])) {
                fail("a block of finite input gave a non-finite output at frame " +
                     std::to_string(i) + " of " + std::to_string(frames));
                return;
            }
        }
    }

    // ID and value are drawn before the choice, so these bytes are used up also by the cases that
    // need neither.
    void readStep() {
        const vst3::ParamID id = pickId();
        const double value = pickDouble();
        switch (in.u8() % 6) {
            case 0: {
                vst3::ParameterInfo info{};
                ++calls;
                controller->getParameterInfo(pickInt(), &info);
                break;
            }
            case 1: {
                vst3::String128 text{};
                // Marks the last unit as not zero, so that a text which fills the 127 units before
                // it and omits the terminator is caught.
                text[127] = 0x5A5A;
                ++calls;
                if (controller->getParamStringByValue(id, value, text) == vst3::kResultOk &&
                    std::find(text, text + 128, u'\0') == text + 128)
                    fail("a value text is not terminated inside its 128 units");
                break;
            }
            case 2: {
                // A text of up to 200 units from the input, terminated.
                std::u16string text(in.u8() % 201, u'0');
                // About two of three units are digits, ':' or ';', close enough to numbers to get
                // into the parser; the rest are any 16-bit unit, a zero in mid-text included.
                for (auto& c : text)
                    c = static_cast<char16_t>(in.u8() % 3 ? '0' + in.u8() % 12 : in.u16());
                // Out of range on purpose: an answer of kResultOk that never writes the value
                // fails the test below. The negated range test also catches NaN, for which each
                // comparison is false.
                double back = -1.0;
                ++calls;
                if (controller->getParamValueByString(id, text.data(), &back) == vst3::kResultOk &&
                    !(back >= 0.0 && back <= 1.0))
                    fail("getParamValueByString answered " + std::to_string(back));
                break;
            }
            case 3:
                calls += 2;
                // Sends the value to plain and back with whatever pickDouble gave. The result is
                // not compared, because value may be outside the range for which a round trip
                // means anything.
                controller->plainParamToNormalized(id,
                                                   controller->normalizedParamToPlain(id, value));
                break;
            case 4:
                ++calls;
                processor->getTailSamples();
                break;
            case 5: {
                auto requirements = query<vst3::IProcessContextRequirements>(component.get());
                calls += 2;
                if (requirements) requirements->getProcessContextRequirements();
                break;
            }
        }
    }

    // A stream for setState: a valid chunk of this instance with bytes changed, cut short, or
    // random bytes; read whole or a few bytes at a time.
    void setStateStep() {
        const std::uint8_t how = in.u8();
        MemoryStream source;
        ++calls;
        component->getState(&source);
        // A copy, because the changes below build a new stream from it. Should getState have
        // written nothing, it is empty, which the loop of case 0 allows for: a remainder by size 0
        // would be undefined.
        std::vector<std::uint8_t> bytes = source.data;
        switch (how % 4) {
            case 0:  // changed bytes
                for (int k = in.u8() % 8; k > 0 && !bytes.empty(); --k)
                    bytes[in.u16() % bytes.size()] = in.u8();
                break;
            case 1:  // cut short, or made longer
                // Gives 0 to 923 bytes: a shortened chunk, or one with up to 15 zero bytes behind
                // it.
                bytes.resize(in.u16() % (kChunkSize + 16));
                break;
            case 2: {  // random
                // Up to 971 bytes, so random streams too can be longer than a chunk.
                bytes.assign(in.u16() % (kChunkSize + 64), 0);
                for (auto& b : bytes) b = in.u8();
                break;
            }
            default:  // as it was
                break;
        }
        MemoryStream stream(bytes);
        // With a limit of 1 to 16 the plug-in gets a chunk in many small pieces and has to keep
        // reading until it is complete.
        stream.readLimit = (how & 0x10) ? 1 + in.u8() % 16 : 0;
        if (how & 0x20) stream.truncateAt = in.u16() % (kChunkSize + 1);
        ++calls;
        (how & 0x40 ? controller->setComponentState(&stream) : component->setState(&stream));
        // The plug-in's answer is ignored, for a damaged chunk may be taken or refused. But in a
        // stream of 912 bytes the position may not pass 908, as what follows belongs to the host.
        if (stream.position > static_cast<std::int64_t>(kChunkSize))
            fail("setState read " + std::to_string(stream.position) + " bytes, past the chunk");
    }

    // The strict round trip: in any state the instance must save, accept its own chunk, and save
    // the same bytes again.
    void getStateStep() {
        MemoryStream saved;
        ++calls;
        if (component->getState(&saved) != vst3::kResultOk) {
            fail("getState refused");
            return;
        }
        if (saved.data.size() != kChunkSize) {
            fail("getState wrote " + std::to_string(saved.data.size()) + " bytes");
            return;
        }
        // The stream stands where the writing ended; without this setState would find nothing to
        // read.
        saved.rewind();
        ++calls;
        if (component->setState(&saved) != vst3::kResultOk)
            fail("setState refused getState's chunk");
        MemoryStream again;
        ++calls;
        component->getState(&again);
        // Also catches a second getState that wrote nothing, since saved holds 908 bytes here.
        if (again.data != saved.data) fail("a chunk did not come back as it was");
    }

    void busStep() {
        switch (in.u8() % 4) {
            case 0: {
                vst3::SpeakerArrangement ins[3], outs[3];
                for (auto& a : ins) a = pickFrom(in, kArrangements);
                for (auto& a : outs) a = pickFrom(in, kArrangements);
                // From -1 to 2. Here -1 means a null table with count 0, while 0 gives a valid
                // table with count 0; 2 stays within the three entries.
                const int numIns = in.u8() % 4 - 1;
                const int numOuts = in.u8() % 4 - 1;
                ++calls;
                processor->setBusArrangements(numIns < 0 ? nullptr : ins, std::max(numIns, 0),
                                              numOuts < 0 ? nullptr : outs, std::max(numOuts, 0));
                vst3::SpeakerArrangement now = 0;
                ++calls;
                // Whatever was asked for and whatever was answered, the output must still be
                // stereo; processStep's full blocks count on two channels.
                if (processor->getBusArrangement(vst3::kOutput, 0, &now) == vst3::kResultOk &&
                    now != vst3::SpeakerArr::kStereo)
                    fail("the output bus is no longer stereo");
                break;
            }
            case 1: {
                // Types and directions are 0 or 1 in the standard, so a 2 in either has to be
                // turned down by the plug-in.
                const vst3::MediaType type = in.u8() % 3;
                const vst3::BusDirection direction = in.u8() % 3;
                const std::int32_t index = pickInt();
                const vst3::TBool state = in.u8() & 1;
                ++calls;
                component->activateBus(type, direction, index, state);
                break;
            }
            case 2: {
                const vst3::MediaType type = in.u8() % 3;
                const vst3::BusDirection direction = in.u8() % 3;
                const std::int32_t index = pickInt();
                vst3::BusInfo bus{};
                calls += 2;
                component->getBusInfo(type, direction, index, &bus);
                component->getBusCount(type, direction);
                break;
            }
            case 3:
                ++calls;
                processor->canProcessSampleSize(pickInt());
                ++calls;
                component->setIoMode(in.u8() % 4);
                break;
        }
    }

    void unitStep() {
        vst3::String128 text{};
        // List 0 for 200 of 256 bytes, so that many calls get past the check of the list and on to
        // the index.
        const std::int32_t list = in.u8() < 200 ? 0 : pickInt();
        const std::int32_t index = pickInt();
        switch (in.u8() % 4) {
            case 0:
                ++calls;
                units->getProgramName(list, index, text);
                break;
            case 1: {
                vst3::ProgramListInfo info{};
                ++calls;
                units->getProgramListInfo(index, &info);
                vst3::UnitInfo unit{};
                ++calls;
                units->getUnitInfo(index, &unit);
                break;
            }
            case 2:
                ++calls;
                units->hasProgramPitchNames(list, index);
                ++calls;
                units->getProgramPitchName(list, index, static_cast<std::int16_t>(in.u16()), text);
                break;
            case 3: {
                // 0 to 255 bytes of one value: enough to see how the call copes with data it may
                // not want.
                MemoryStream data(std::vector<std::uint8_t>(in.u8(), 0x41));
                ++calls;
                units->setUnitProgramData(list, index, &data);
                ++calls;
                units->selectUnit(index);
                break;
            }
        }
    }

    // The view without a display: it may be made, sized and refused, never shown.
    void viewStep() {
        switch (in.u8() % 4) {
            // An open view is released first, so the session holds at most one. createView may
            // answer null, which is why the other cases begin by testing view.
            case 0:
                if (view) {
                    ++calls;
                    view.reset();
                }
                ++calls;
                view = Ref<vst3::IPlugView>(controller->createView(pickFrom(in, kViewNames)));
                break;
            case 1:
                if (!view) break;
                {
                    const bool withFrame = in.u8() & 1;
                    // An arbitrary number passed as the parent window. No window stands behind it,
                    // so the view must cope with failing to attach.
                    const std::uintptr_t parent = in.u32();
                    const char* type = pickFrom(in, kPlatformTypes);
                    calls += 2;
                    view->setFrame(withFrame ? &frame : nullptr);
                    view->attached(reinterpret_cast<void*>(parent), type);
                    // Fired right after attached, while the view still exists and whether or not
                    // attaching worked.
                    frame.fireAll();
                    break;
                }
            case 2:
                if (!view) break;
                calls += 3;
                // Comes whether or not attached was called or succeeded, and can come twice in a
                // row.
                view->removed();
                view->isPlatformTypeSupported(pickFrom(in, kPlatformTypes));
                {
                    vst3::ViewRect rect{};
                    view->getSize(&rect);
                }
                break;
            case 3:
                if (!view) break;
                ++calls;
                view.reset();
                break;
        }
    }

    void interfaceStep() {
        const vst3::Uid& iid = pickFrom(in, kInterfaces);
        void* object = nullptr;
        ++calls;
        // Checks both halves of the contract: success hands over a pointer with a reference,
        // released here, and refusal leaves null. As object starts as null, a refusal that does
        // not touch it passes.
        if (component->queryInterface(iid.bytes, &object) == vst3::kResultOk) {
            if (!object) {
                fail("queryInterface answered kResultOk with null");
                return;
            }
            ++calls;
            static_cast<vst3::FUnknown*>(object)->release();
        } else if (object) {
            fail("queryInterface refused but left a pointer");
        }
    }

    void handlerStep() {
        ++calls;
        // Null takes the handler away again, so the controller has to test for it before each use.
        controller->setComponentHandler(in.u8() & 1 ? &handler : nullptr);
    }

    // Reads parameters 0 to 8 and wants each within 0 to 1. Written as a negated range test, so
    // that NaN fails as well.
    void checkParameters() {
        for (vst3::ParamID id = 0; id <= 8; ++id) {
            const double v = controller->getParamNormalized(id);
            if (!(v >= 0.0 && v <= 1.0)) {
                fail("parameter " + std::to_string(id) + " holds " + std::to_string(v));
                return;
            }
        }
        calls += 9;
    }

    // Belongs to the caller and must outlive the session.
    ByteReader& in;
    // Any value of the variable turns tracing on, an empty one too.
    const bool tracing = std::getenv("VELTRIM_SESSION_TRACE") != nullptr;
    std::string failure;
    // This and songPosition run on across instances: create does not reset them, so the frame
    // budget is one for the whole session.
    long framesProcessed = 0;
    long songPosition = 0;
    long calls = 0;

    vst3::IPluginFactory* factory = nullptr;
    Ref<vst3::IComponent> component;
    Ref<vst3::IAudioProcessor> processor;
    Ref<vst3::IEditController> controller;
    Ref<vst3::IUnitInfo> units;
    Ref<vst3::IPlugView> view;

    // The host's side. The handler and frame outlive the instance, as a host's do.
    HostApplication host;
    ComponentHandler handler;
    PlugFrame frame;
    MemoryStream stream;
};

}  // namespace

// Answers an empty string when the session passed. The module is entered by the first call only; a
// static local is initialized once even with several threads, and if ModuleEntry refuses, each
// later call reports it again.
std::string runVst3Session(const std::uint8_t* data, std::size_t size) {
    static const bool entered = [] {
        // The instance under test never sees a display: its panel must refuse, not crash.
        unsetenv("DISPLAY");
        // The module is linked in: its handle is the program's own.
        return ModuleEntry(dlopen(nullptr, RTLD_NOW));
    }();
    if (!entered) return "ModuleEntry refused";
    ByteReader input(data, size);
    Vst3Session session(input);
    return session.run();
}

// The sum over the sessions that ran to the end of run.
unsigned long long vst3SessionCalls() {
    return totalCalls.load();
}

}  // namespace veltrim::reliability

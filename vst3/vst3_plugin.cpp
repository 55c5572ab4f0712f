// SPDX-License-Identifier: MIT
// The VST 3 edition's plug-in, a thin layer over the plug-in core: buses, set-up, the block cut
// at its parameter changes, the state chunk through streams, the parameters with their texts,
// and the program list.
#include "vst3/vst3_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/flanger_engine.h"
#include "plugin/parameters.h"
#include "plugin/state.h"
#include "vst3/utf16.h"
#include "vst3/vst3_view.h"

namespace veltrim {

using namespace vst3;

namespace {

// The id is also the first index past the eight controls. A test against kNumParams therefore
// tells a control from the program, and arrays of kParameterCount entries can be indexed by id
// directly.
constexpr ParamID kProgramId = vst3ids::kProgramParamId;
// The block's changes carry the ids as the host saves them, and the kit reads them.
static_assert(kProgramId == kProgramParamId, "the saved Program id is the kit's");
// The index of the last program, 15, serves three times: as the upper clamp, as the divisor of the
// normalized scale, and as the step count told to the host, since 16 entries have 15 steps between
// them.
constexpr int kLastProgram = kNumPrograms - 1;

// A program's normalized value, as hosts map a list of 16 entries: n / 15 for program n, and
// back min(15, floor(value x 16)). Values outside 0..1 count as its ends.
int programFromNormalized(double value) {
    // Written as a negated comparison so that NaN also lands on program 0. A plain value <= 0.0
    // would let NaN through to the integer cast, where the result is undefined.
    if (!(value > 0.0)) return 0;
    // Infinity must be caught before the cast below as well.
    if (value >= 1.0) return kLastProgram;
    // Program 7 is sent as 7 / 15 = 0.4667; times 16 that is 7.47, which cuts to 7. Multiplying by
    // 15 and cutting instead could lose a step to rounding.
    return std::min(kLastProgram, static_cast<int>(value * kNumPrograms));
}

// Expects a program in 0..15. Each result maps back to the same program through
// programFromNormalized, so a value shown to the host and returned by it selects what it named.
double normalizedFromProgram(int program) {
    return static_cast<double>(program) / kLastProgram;
}

// --- Streams ---------------------------------------------------------------------------------

// Reads exactly `size` bytes, however the stream cuts them; false if it ends first. The bytes a
// read reports count, whatever its result says (streams differ in what they answer at the end).
bool readFully(IBStream* stream, std::uint8_t* into, std::size_t size) {
    while (size > 0) {
        // Requests are cut to 1 MiB so that the size fits the stream's signed 32-bit count. With
        // full reads, 3,000,000 bytes are asked for as 1,048,576 twice and then 902,848.
        const auto want = static_cast<std::int32_t>(std::min<std::size_t>(size, 1 << 20));
        std::int32_t got = 0;
        stream->read(into, want, &got);
        // A count of zero or less must end the loop, or it would spin forever. A count above the
        // request would push the pointer past the buffer and wrap the unsigned size.
        if (got <= 0 || got > want) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Unlike readFully, this also demands kResultOk for each piece, so a stream that reports an error
// stops the save even if it claims some bytes. An empty chunk succeeds without a call.
bool writeFully(IBStream* stream, std::uint8_t* from, std::size_t size) {
    while (size > 0) {
        const auto want = static_cast<std::int32_t>(std::min<std::size_t>(size, 1 << 20));
        std::int32_t put = 0;
        if (stream->write(from, want, &put) != kResultOk || put <= 0 || put > want) return false;
        from += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

// --- The panel's host seam -------------------------------------------------------------------

void Vst3Plugin::editorSetParameterAutomated(int index, float value) {
    if (index < 0 || index >= kNumParams) return;
    // The core takes the value before the host hears of it, so a host that asks for the parameter
    // from within performEdit gets the new one.
    pluginCore.setParameter(index, value);
    if (handler) {
        const auto id = static_cast<ParamID>(index);
        // An edit outside an open gesture gets its own begin and end around it. Inside a gesture,
        // editorBeginGesture has already sent the begin, and a second one would break the pairing.
        const bool single = !inGesture[index];
        if (single) handler->beginEdit(id);
        // The host receives the value read back from the core, not the argument, so both hold the
        // same number if the core adjusted it.
        handler->performEdit(id, pluginCore.parameter(index));
        if (single) handler->endEdit(id);
    }
    session.update();
}

// A repeated begin is dropped here and an end without a begin is dropped in editorEndGesture, so
// the host sees strict pairs. The flag is kept even without a handler, as it also steers
// editorSetParameterAutomated.
void Vst3Plugin::editorBeginGesture(int index) {
    if (index < 0 || index >= kNumParams || inGesture[index]) return;
    inGesture[index] = true;
    if (handler) handler->beginEdit(static_cast<ParamID>(index));
}

void Vst3Plugin::editorEndGesture(int index) {
    if (index < 0 || index >= kNumParams || !inGesture[index]) return;
    // Cleared before the host is called, so an edit made from within endEdit counts as a single
    // one again.
    inGesture[index] = false;
    if (handler) handler->endEdit(static_cast<ParamID>(index));
}

// --- Object ----------------------------------------------------------------------------------

Vst3Plugin::Vst3Plugin() : CoreEditorHost(pluginCore) {
    // Hosts that pass no factor (Ardour among them) leave it to the display, as VST 2 does.
    session.useDisplayScale(true);
}

Vst3Plugin::~Vst3Plugin() {
    // Gives back the reference taken in setComponentHandler when the host let go of the object
    // without terminate. After terminate the pointer is already null.
    if (handler) handler->release();
}

tresult Vst3Plugin::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // Several bases derive from FUnknown, so a direct cast would be ambiguous. Going through
    // IComponent each time also gives one fixed FUnknown pointer, by which hosts compare object
    // identity.
    if (FUnknown::iid.matches(iid) || IPluginBase::iid.matches(iid) || IComponent::iid.matches(iid))
        *obj = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.matches(iid))
        *obj = static_cast<IAudioProcessor*>(this);
    else if (IEditController::iid.matches(iid))
        *obj = static_cast<IEditController*>(this);
    else if (IUnitInfo::iid.matches(iid))
        *obj = static_cast<IUnitInfo*>(this);
    else if (IProcessContextRequirements::iid.matches(iid))
        *obj = static_cast<IProcessContextRequirements*>(this);
    else
        return kNoInterface;  // IConnectionPoint included: there is no second object to connect
    // The returned pointer carries a reference that the caller must release. The first reference,
    // from the count's start at 1, belongs to whoever created the object.
    addRef();
    return kResultOk;
}

std::uint32_t Vst3Plugin::addRef() {
    // Relaxed order is enough because a caller can add a reference only while one is already held,
    // so the object can't be going away at that moment.
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t Vst3Plugin::release() {
    // The acquire and release order makes the other threads' last uses of the object visible
    // before the delete. The result is kept in a local because the counter no longer exists
    // afterwards.
    const std::uint32_t left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// The host initializes the object once as its component and once as its controller (and
// terminates it twice): both are welcome.
tresult Vst3Plugin::initialize(FUnknown*) {
    return kResultOk;
}

tresult Vst3Plugin::terminate() {
    // Drops the host's handler so that nothing calls into the host after this. On the second
    // terminate the handler is already null, and the call returns at once.
    setComponentHandler(nullptr);
    return kResultOk;
}

// --- Component -------------------------------------------------------------------------------

tresult Vst3Plugin::getControllerClassId(TUID classId) {
    // The component is its own controller, so there is no controller class to name.
    if (classId) std::memset(classId, 0, sizeof(TUID));
    return kNotImplemented;
}

tresult Vst3Plugin::setIoMode(IoMode) {
    return kNotImplemented;
}

std::int32_t Vst3Plugin::getBusCount(MediaType type, BusDirection dir) {
    // One audio bus each way and no event buses, so a host asking for MIDI input gets 0.
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult Vst3Plugin::getBusInfo(MediaType type, BusDirection dir, std::int32_t index, BusInfo* bus) {
    if (!bus || type != kAudio || (dir != kInput && dir != kOutput) || index != 0)
        return kInvalidArgument;
    bus->mediaType = kAudio;
    bus->direction = dir;
    bus->channelCount = 2;
    vst3text::toUtf16(dir == kInput ? "Input" : "Output", bus->name, 128);
    bus->busType = kMain;
    bus->flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult Vst3Plugin::getRoutingInfo(RoutingInfo*, RoutingInfo*) {
    return kNotImplemented;
}

// The request is checked but not stored. process looks at the buffers of each block to see which
// sides are present, so a deactivated bus needs no flag here.
tresult Vst3Plugin::activateBus(MediaType type, BusDirection dir, std::int32_t index, TBool) {
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0 ? kResultOk
                                                                             : kInvalidArgument;
}

tresult Vst3Plugin::setActive(TBool state) {
    // Until a setupProcessing succeeds the rate is 44100. Deactivation does nothing, so the engine
    // keeps its contents until the next activation clears them.
    if (state) pluginCore.reset(sampleRate.load(std::memory_order_relaxed));
    return kResultOk;
}

tresult Vst3Plugin::setComponentChunk(IBStream* state) {
    if (!state) return kInvalidArgument;
    // No exception may cross into the host, whose side of the interface knows only result codes.
    // Whatever is thrown while loading is answered as kOutOfMemory.
    try {
        const auto read = [state](std::uint8_t* data, std::size_t size) {
            return readFully(state, data, size);
        };
        if (pluginCore.loadStateFrom(read) != StateError::none) return kResultFalse;
    } catch (...) {
        return kOutOfMemory;
    }
    // Reached only after a successful load, so the panel is not refreshed for a refused chunk.
    session.update();
    return kResultOk;
}

tresult Vst3Plugin::getComponentChunk(IBStream* state) {
    if (!state) return kInvalidArgument;
    try {
        // The chunk is built whole in memory before the first byte goes out, so a failed
        // allocation leaves the stream untouched. The vector is not const because writeFully takes
        // a mutable pointer.
        std::vector<std::uint8_t> chunk = pluginCore.saveState();
        return writeFully(state, chunk.data(), chunk.size()) ? kResultOk : kResultFalse;
    } catch (...) {
        return kOutOfMemory;
    }
}

// --- Audio processor -------------------------------------------------------------------------

tresult Vst3Plugin::setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns,
                                       SpeakerArrangement* outputs, std::int32_t numOuts) {
    // Anything but stereo in and out is refused; the buses stay stereo.
    const bool stereo = numIns == 1 && numOuts == 1 && inputs && outputs &&
                        inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo;
    // A refusal is kResultFalse, not an error: the host may then ask getBusArrangement what the
    // buses do carry, which is stereo both ways.
    return stereo ? kResultOk : kResultFalse;
}

tresult Vst3Plugin::getBusArrangement(BusDirection dir, std::int32_t index,
                                      SpeakerArrangement* arr) {
    if (!arr || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    *arr = SpeakerArr::kStereo;
    return kResultOk;
}

// Must agree with setupProcessing and process, which both turn away any other sample size.
tresult Vst3Plugin::canProcessSampleSize(std::int32_t symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult Vst3Plugin::setupProcessing(ProcessSetup* setup) {
    if (!setup) return kInvalidArgument;
    if (setup->symbolicSampleSize != kSample32) return kResultFalse;
    if (!FlangerEngine::isUsableSampleRate(setup->sampleRate)) return kResultFalse;
    // Stored only once both checks have passed, so a refused set-up leaves the earlier rate in
    // force. The engine itself is reset later, by setActive or by the next process call.
    sampleRate.store(setup->sampleRate, std::memory_order_relaxed);
    return kResultOk;
}

tresult Vst3Plugin::setProcessing(TBool) {
    return kResultOk;
}

std::uint32_t Vst3Plugin::getTailSamples() {
    const double seconds = pluginCore.tailSeconds();
    // Infinity has to be told apart before the arithmetic below, because casting it to an integer
    // is undefined.
    if (std::isinf(seconds)) return kInfiniteTail;
    // The negated comparison sends NaN to no tail along with zero and negative lengths.
    if (!(seconds > 0.0)) return kNoTail;
    // Rounded up so that the last partial sample is still covered: 0.5 s at 44100 gives 22050, and
    // 0.50001 s gives 22051.
    const double samples = std::ceil(seconds * sampleRate.load(std::memory_order_relaxed));
    // A finite tail never reads as the infinite one.
    constexpr double kLongest = static_cast<double>(kInfiniteTail - 1);
    return samples >= kLongest ? kInfiniteTail - 1 : static_cast<std::uint32_t>(samples);
}

std::uint32_t Vst3Plugin::getProcessContextRequirements() {
    return IProcessContextRequirements::kNeedProjectTimeMusic |
           IProcessContextRequirements::kNeedTempo |
           IProcessContextRequirements::kNeedTransportState;
}

// Counts the points first, then takes one of two ways: all of them if they fit in changes, or the
// last usable point of each parameter. Returns how many entries are filled. They stand grouped by
// queue, not by time, so the caller must sort them.
std::size_t Vst3Plugin::gatherChanges(IParameterChanges* in) noexcept {
    if (!in) return 0;
    const std::int32_t queues = in->getParameterCount();
    if (queues <= 0) return 0;
    const auto pointValue = [](ParamID id, double value, double& out) {
        // A program travels as its index; a value that names none is dropped.
        if (id == kProgramId) {
            // Without this check NaN would be read as program 0 and infinity as program 15, and a
            // faulty point would switch programs. Values of the eight controls pass on as they
            // come.
            if (!std::isfinite(value)) return false;
            out = programFromNormalized(value);
        } else {
            out = value;
        }
        return true;
    };

    // Held in 64 bits because each queue's count may be near the 32-bit limit, and a wrapped sum
    // could pass for a small one.
    std::uint64_t total = 0;
    for (std::int32_t q = 0; q < queues; ++q) {
        IParamValueQueue* queue = in->getParameterData(q);
        // Unknown ids are left out of the sum as they are from the copying, so foreign queues
        // can't force the block onto the reduced path.
        if (!queue || queue->getParameterId() >= static_cast<ParamID>(vst3ids::kParameterCount))
            continue;
        const std::int32_t points = queue->getPointCount();
        if (points > 0) total += static_cast<std::uint64_t>(points);
    }

    std::size_t count = 0;
    // Exactly 2048 points still go in whole; 2049 take the path below.
    if (total <= kMaxChanges) {
        for (std::int32_t q = 0; q < queues; ++q) {
            IParamValueQueue* queue = in->getParameterData(q);
            if (!queue) continue;
            const ParamID id = queue->getParameterId();
            if (id >= static_cast<ParamID>(vst3ids::kParameterCount)) continue;
            const std::int32_t points = queue->getPointCount();
            // The bound is tested again while copying, so the array holds even if a queue now
            // reports more points than it did when they were summed.
            for (std::int32_t i = 0; i < points && count < kMaxChanges; ++i) {
                std::int32_t offset = 0;
                double value = 0.0;
                if (queue->getPoint(i, &offset, &value) != kResultOk) continue;
                // The value is written straight into the next free slot. When the point is
                // dropped, count stays and the next point overwrites that slot.
                if (pointValue(id, value, changes[count].value)) {
                    changes[count].offset = offset;
                    changes[count].id = id;
                    ++count;
                }
            }
        }
        return count;
    }

    // More points than the block can hold: the last point of each parameter, which is where
    // the host's ramps end.
    ParamChange last[vst3ids::kParameterCount];
    // Both arrays are indexed by id, which the range check in the loop keeps below 9. If two
    // queues carry the same id, the later one wins.
    bool have[vst3ids::kParameterCount] = {};
    for (std::int32_t q = 0; q < queues; ++q) {
        IParamValueQueue* queue = in->getParameterData(q);
        if (!queue) continue;
        const ParamID id = queue->getParameterId();
        if (id >= static_cast<ParamID>(vst3ids::kParameterCount)) continue;
        // Runs from the end and stops at the first usable point, so if the last one can't be read
        // or names no program, the one before it is taken.
        for (std::int32_t i = queue->getPointCount() - 1; i >= 0; --i) {
            std::int32_t offset = 0;
            double value = 0.0;
            if (queue->getPoint(i, &offset, &value) != kResultOk) continue;
            if (pointValue(id, value, last[id].value)) {
                last[id].offset = offset;
                last[id].id = id;
                have[id] = true;
                break;
            }
        }
    }
    for (std::int32_t id = 0; id < vst3ids::kParameterCount; ++id)
        if (have[id]) changes[count++] = last[id];
    return count;
}

// Must run after processWithChanges, when the core holds the new program's values. A host that
// returns no queue for a parameter simply misses that one, and the others still go out.
void Vst3Plugin::reportProgramOutput(IParameterChanges* out, std::int32_t offset) noexcept {
    if (!out) return;
    for (int i = 0; i < kNumParams; ++i) {
        const ParamID id = static_cast<ParamID>(i);
        std::int32_t index = 0;
        if (IParamValueQueue* queue = out->addParameterData(&id, &index)) {
            std::int32_t point = 0;
            queue->addPoint(offset, pluginCore.parameter(i), &point);
        }
    }
}

tresult Vst3Plugin::process(ProcessData* data) {
    if (!data) return kInvalidArgument;
    if (data->symbolicSampleSize != kSample32) return kInvalidArgument;
    // A negative length counts as an empty block. Empty blocks still go on to the changes below,
    // because hosts use them to pass parameters without audio.
    const std::int32_t frames = data->numSamples > 0 ? data->numSamples : 0;

    const double rate = sampleRate.load(std::memory_order_relaxed);
    // Covers a rate changed by setupProcessing without a new activation: the engine is reset at
    // the new rate before it renders a frame.
    if (pluginCore.sampleRateChanged(rate)) pluginCore.reset(rate);

    const std::size_t count = gatherChanges(data->inputParameterChanges);
    // Points at 0 and 256 for one parameter and at 128 for the next are gathered as 0, 256, 128.
    // The block is cut from front to back, so they need to be in order of time first.
    sortChanges(changes, count);

    HostTime time;
    if (const ProcessContext* context = data->processContext) {
        // Position and transport are passed on only along with a valid tempo. Without one, time
        // stays as constructed, even if the host did fill in the other fields.
        if (context->state & ProcessContext::kTempoValid) {
            time.valid = true;
            time.tempo = context->tempo;
            time.samplePos = static_cast<double>(context->projectTimeSamples);
            time.playing = (context->state & ProcessContext::kPlaying) != 0;
        }
    }

    float* out[2] = {nullptr, nullptr};
    const float* in[2] = {nullptr, nullptr};
    if (data->numOutputs > 0 && data->outputs) {
        AudioBusBuffers& bus = data->outputs[0];
        // With fewer than two output channels both pointers stay null, and the silence step below
        // is skipped.
        if (bus.numChannels >= 2 && bus.channelBuffers32) {
            out[0] = bus.channelBuffers32[0];
            out[1] = bus.channelBuffers32[1];
        }
        // Cleared whatever the block contains, so the host reads the output as sounding and
        // doesn't skip it. A leftover flag could cut off an audible tail.
        bus.silenceFlags = 0;
    }
    if (data->numInputs > 0 && data->inputs) {
        const AudioBusBuffers& bus = data->inputs[0];
        if (bus.numChannels >= 1 && bus.channelBuffers32) {
            in[0] = bus.channelBuffers32[0];
            // A mono input feeds both sides from the same buffer.
            in[1] = bus.numChannels >= 2 ? bus.channelBuffers32[1] : in[0];
        }
    }
    const bool outputs = out[0] && out[1];
    // The engine is still run on silence instead of returning early, so what it holds from earlier
    // blocks can ring out.
    if (outputs && frames > 0 && !(in[0] && in[1])) {
        // No input: silence, run in place.
        std::fill_n(out[0], frames, 0.0f);
        std::fill_n(out[1], frames, 0.0f);
        in[0] = out[0];
        in[1] = out[1];
    }

    // Taken before the changes are applied, so that selecting the program already in use counts as
    // no change and reports nothing.
    const int programBefore = pluginCore.currentProgram();
    const std::int32_t programAt =
        processWithChanges(pluginCore, time, in, out, frames, changes, count);

    if (count > 0) session.update();
    // Fetched and cleared ahead of the branches, so it never outlives this block. If the block
    // changed the program too, that report carries all eight values and serves for both.
    const bool setByHost = programSetByHost.exchange(false, std::memory_order_relaxed);
    if (programAt >= 0 && pluginCore.currentProgram() != programBefore) {
        // The eight values moved with the program: the host learns them from the block's output
        // changes, and from restartComponent on its UI thread.
        reportProgramOutput(data->outputParameterChanges, programAt);
        programChangedInBlock.store(true, std::memory_order_relaxed);
    } else if (setByHost) {
        // The host chose the program on its UI thread; its values reach it from here.
        reportProgramOutput(data->outputParameterChanges, 0);
        // With no output list there is nowhere to write the values, so the UI thread's
        // restartComponent has to tell the host instead.
        if (!data->outputParameterChanges)
            programChangedInBlock.store(true, std::memory_order_relaxed);
    }
    return kResultOk;
}

// --- Edit controller -------------------------------------------------------------------------

tresult Vst3Plugin::setComponentState(IBStream* state) {
    // The same core: loading the chunk again leaves an unchanged core as it is.
    return setComponentChunk(state);
}

tresult Vst3Plugin::getParameterInfo(std::int32_t paramIndex, vst3::ParameterInfo* info) {
    if (!info || paramIndex < 0 || paramIndex >= vst3ids::kParameterCount) return kInvalidArgument;
    // Zeroing the whole structure first gives the fields not set below a defined value, such as
    // the empty units text of the program parameter.
    std::memset(info, 0, sizeof *info);
    info->id = static_cast<ParamID>(paramIndex);
    info->unitId = kRootUnitId;
    if (info->id == kProgramId) {
        vst3text::toUtf16("Program", info->title, 128);
        vst3text::toUtf16("Program", info->shortTitle, 128);
        // 15 steps make 16 entries, and the default of 0.0 is the first of them.
        info->stepCount = kLastProgram;
        info->defaultNormalizedValue = 0.0;
        info->flags = vst3::ParameterInfo::kIsProgramChange | vst3::ParameterInfo::kIsList;
        return kResultOk;
    }
    const veltrim::ParameterInfo& parameter = kParameters[static_cast<std::size_t>(paramIndex)];
    vst3text::toUtf16(parameter.name, info->title, 128);
    vst3text::toUtf16(parameter.name, info->shortTitle, 128);
    vst3text::toUtf16(kParameterLabel, info->units, 128);
    info->stepCount = parameter.isSwitch ? 1 : 0;
    // The controls' defaults are the values of the first factory preset, in line with the program
    // parameter's default of entry 0.
    info->defaultNormalizedValue = factoryPresets[0].values[static_cast<std::size_t>(paramIndex)];
    info->flags = vst3::ParameterInfo::kCanAutomate;
    return kResultOk;
}

tresult Vst3Plugin::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) {
    if (!string || id >= static_cast<ParamID>(vst3ids::kParameterCount)) return kInvalidArgument;
    if (id == kProgramId) {
        char name[kProgramNameCapacity] = {};
        // The name is read from the core at the time of the call, so it follows a loaded state
        // chunk. A value of 0.2 gives 0.2 x 16 = 3.2 and so shows program 3.
        pluginCore.program(programFromNormalized(valueNormalized)).copyName(name);
        vst3text::toUtf16(name, string, 128);
        return kResultOk;
    }
    // The VST 2 edition's text for that value, the live values staying: none for the switches,
    // whose state the host shows from their step count.
    const ShortText text =
        pluginCore.displayTextAt(static_cast<int>(id), static_cast<float>(valueNormalized));
    vst3text::toUtf16(text.c_str(), string, 128);
    return kResultOk;
}

tresult Vst3Plugin::getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) {
    if (!string || !valueNormalized || id >= static_cast<ParamID>(vst3ids::kParameterCount))
        return kInvalidArgument;
    // Converting the text builds a std::string, which can throw. The output value is written only
    // on success, so a text that isn't understood leaves the caller's value alone.
    try {
        const std::string text = vst3text::toUtf8(string);
        if (id == kProgramId) {
            const int program = pluginCore.programFromText(text.c_str());
            if (program < 0) return kResultFalse;
            *valueNormalized = normalizedFromProgram(program);
            return kResultOk;
        }
        const auto found = pluginCore.valueFromText(static_cast<int>(id), text.c_str());
        if (!found) return kResultFalse;
        *valueNormalized = found->value;
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

ParamValue Vst3Plugin::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    // The plain value of a control is its 0..1 value, as in every edition; the program list's
    // runs over its steps, 0 to 15. Both ways are linear, so that they undo each other.
    if (id == kProgramId) return std::clamp(valueNormalized, 0.0, 1.0) * kLastProgram;
    return valueNormalized;
}

ParamValue Vst3Plugin::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    // Plain values outside the list go to its ends: 20 / 15 is clamped to 1.0, the last program.
    if (id == kProgramId) return std::clamp(plainValue / kLastProgram, 0.0, 1.0);
    return plainValue;
}

ParamValue Vst3Plugin::getParamNormalized(ParamID id) {
    // Reports the exact n / 15 of the current program, whatever value within its step the host had
    // sent.
    if (id == kProgramId) return normalizedFromProgram(pluginCore.currentProgram());
    if (id < static_cast<ParamID>(kNumParams)) return pluginCore.parameter(static_cast<int>(id));
    return 0.0;
}

tresult Vst3Plugin::setParamNormalized(ParamID id, ParamValue value) {
    if (id >= static_cast<ParamID>(vst3ids::kParameterCount)) return kInvalidArgument;
    if (id == kProgramId) {
        // Refused here because programFromNormalized would turn NaN into program 0 and select it.
        if (std::isnan(value)) return kInvalidArgument;
        const int program = programFromNormalized(value);
        // Repeating the current program must not select it again or raise the flag, or the next
        // block would send eight values that didn't move.
        if (program == pluginCore.currentProgram()) return kResultOk;
        // The selection comes before the flag below. The other way round, a block running in
        // between could use up the flag and report the old values.
        pluginCore.selectProgram(program);
        session.update();
        // The eight values followed the program: the next block reports them.
        programSetByHost.store(true, std::memory_order_relaxed);
        return kResultOk;
    }
    // Clamped as every edition clamps a host's value (NaN to 0).
    pluginCore.setParameter(static_cast<int>(id), static_cast<float>(value));
    // Only the panel is refreshed. The handler is not called, since the host made this change
    // itself and would get its own edit back.
    session.update();
    return kResultOk;
}

tresult Vst3Plugin::setComponentHandler(IComponentHandler* newHandler) {
    if (newHandler == handler) return kResultOk;
    // The new handler is retained before the old one is released, so if the old one held the last
    // link to the new, the new one still survives. A null handler just clears the pointer.
    if (newHandler) newHandler->addRef();
    if (handler) handler->release();
    handler = newHandler;
    return kResultOk;
}

IPlugView* Vst3Plugin::createView(FIDString name) {
    if (!name || std::strcmp(name, kEditorViewType) != 0) return nullptr;
    // The non-throwing new turns a failed allocation into a null view, which a host already has to
    // handle.
    return new (std::nothrow) Vst3View(*this);
}

void Vst3Plugin::reportProgramChange() {
    // The flag is taken and cleared in one step before the host is called, so each change gives at
    // most one restart. If the audio thread raises it again during that call, it stays set for the
    // next one.
    if (!programChangedInBlock.exchange(false, std::memory_order_relaxed)) return;
    if (handler) handler->restartComponent(kParamValuesChanged);
}

// --- Units -----------------------------------------------------------------------------------

tresult Vst3Plugin::getUnitInfo(std::int32_t unitIndex, UnitInfo* info) {
    if (!info || unitIndex != 0) return kInvalidArgument;
    info->id = kRootUnitId;
    info->parentUnitId = kNoParentUnitId;
    vst3text::toUtf16("Root", info->name, 128);
    // Links the root unit to the list whose id getProgramListInfo gives and getProgramName
    // accepts. All three must use the same constant, or the host finds no names.
    info->programListId = vst3ids::kProgramListId;
    return kResultOk;
}

tresult Vst3Plugin::getProgramListInfo(std::int32_t listIndex, ProgramListInfo* info) {
    if (!info || listIndex != 0) return kInvalidArgument;
    info->id = vst3ids::kProgramListId;
    vst3text::toUtf16("Programs", info->name, 128);
    info->programCount = kNumPrograms;
    return kResultOk;
}

tresult Vst3Plugin::getProgramName(ProgramListID listId, std::int32_t programIndex,
                                   String128 name) {
    if (!name || listId != vst3ids::kProgramListId || programIndex < 0 ||
        programIndex >= kNumPrograms)
        return kInvalidArgument;
    char text[kProgramNameCapacity] = {};
    // Shares its source with getParamStringByValue, so the list and the parameter's text show the
    // same name for a program.
    pluginCore.program(programIndex).copyName(text);
    vst3text::toUtf16(text, name, 128);
    return kResultOk;
}

tresult Vst3Plugin::getProgramInfo(ProgramListID, std::int32_t, CString, String128) {
    return kResultFalse;
}

tresult Vst3Plugin::hasProgramPitchNames(ProgramListID, std::int32_t) {
    return kResultFalse;
}

tresult Vst3Plugin::getProgramPitchName(ProgramListID, std::int32_t, std::int16_t, String128) {
    return kResultFalse;
}

// Accepts the root unit without storing anything, because getSelectedUnit can only answer with
// that one.
tresult Vst3Plugin::selectUnit(UnitID unitId) {
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

tresult Vst3Plugin::getUnitByBus(MediaType, BusDirection, std::int32_t, std::int32_t, UnitID*) {
    return kResultFalse;
}

tresult Vst3Plugin::setUnitProgramData(std::int32_t, std::int32_t, IBStream*) {
    return kNotImplemented;
}

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// The LV2 edition's DSP library: the descriptor a host looks up with lv2_descriptor, and the
// instance that turns its ports into calls on the plug-in core.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "lv2/lv2_features.h"
#include "lv2/lv2_ports.h"
#include "lv2/position_reader.h"
#include "lv2/transport_tracker.h"
#include "plugin/plugin_core.h"

namespace veltrim::lv2 {
namespace {

// The key of the saved state: the chunk with all sixteen programs. Saved in sessions, never to
// change.
constexpr const char* kStateKey = "https://quellmar.audio/lv2/veltrim-flanger#state";

struct Instance {
    double sampleRate = 0.0;
    PluginCore core;
    TransportTracker tracker;
    TimeUrids urids;        // all 0 without the host's urid:map: the control port is then ignored
    LV2_URID stateKey = 0;  // 0 without urid:map: no state is saved or restored
    LV2_URID atomChunk = 0;
    std::size_t sequenceCapacity = 0;  // the host's buffer size for sequences, 0 if not given

    const float* audioIn[2] = {};
    float* audioOut[2] = {};
    std::array<const float*, kNumParams> controls{};
    const void* control = nullptr;
    float* syncNote = nullptr;
};

void mapUrids(Instance& instance, const LV2_URID_Map* map) {
    if (!map || !map->map) return;
    auto id = [map](const char* uri) { return map->map(map->handle, uri); };
    TimeUrids& u = instance.urids;
    u.atomSequence = id(LV2_ATOM__Sequence);
    u.atomObject = id(LV2_ATOM__Object);
    u.atomBlank = id(LV2_ATOM__Blank);
    u.atomFloat = id(LV2_ATOM__Float);
    u.atomDouble = id(LV2_ATOM__Double);
    u.atomInt = id(LV2_ATOM__Int);
    u.atomLong = id(LV2_ATOM__Long);
    u.timePosition = id(LV2_TIME__Position);
    u.timeFrame = id(LV2_TIME__frame);
    u.timeSpeed = id(LV2_TIME__speed);
    u.timeBeatsPerMinute = id(LV2_TIME__beatsPerMinute);
    u.beatTime = id(LV2_ATOM__beatTime);
    instance.stateKey = id(kStateKey);
    instance.atomChunk = id(LV2_ATOM__Chunk);
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    // The filters and the delay line cannot serve every rate; a host is told at once.
    if (!FlangerEngine::isUsableSampleRate(sampleRate)) return nullptr;
    auto* instance = new (std::nothrow) Instance;
    if (!instance) return nullptr;
    instance->sampleRate = sampleRate;
    instance->core.reset(sampleRate);
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    mapUrids(*instance, map);
    // The host's buffer size for sequences, where it gives one as an Int.
    const auto sequenceSize =
        option<std::int32_t>(features, LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int);
    instance->sequenceCapacity =
        sequenceSize && *sequenceSize > 0 ? static_cast<std::size_t>(*sequenceSize) : 0;
    return instance;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    auto& instance = *static_cast<Instance*>(handle);
    switch (port) {
        case kPortInL:
        case kPortInR:
            instance.audioIn[port - kPortInL] = static_cast<const float*>(data);
            return;
        case kPortOutL:
        case kPortOutR:
            instance.audioOut[port - kPortOutL] = static_cast<float*>(data);
            return;
        case kPortControl:
            instance.control = data;
            return;
        case kPortSyncNote:
            instance.syncNote = static_cast<float*>(data);
            return;
        default:
            if (port >= kPortFirstControl && port < kPortControl)
                instance.controls[port - kPortFirstControl] = static_cast<const float*>(data);
    }
}

void activate(LV2_Handle handle) {
    auto& instance = *static_cast<Instance*>(handle);
    instance.core.reset(instance.sampleRate);
}

void run(LV2_Handle handle, uint32_t frames) {
    auto& instance = *static_cast<Instance*>(handle);
    for (int i = 0; i < kNumParams; ++i)
        if (const float* value = instance.controls[static_cast<std::size_t>(i)])
            instance.core.setParameter(i, *value);

    TransportTracker& tracker = instance.tracker;
    readPositions(instance.control, instance.sequenceCapacity, instance.urids, frames, tracker);
    const std::optional<TransportInfo> transport = tracker.transport();
    // Frames beyond what a signed block count holds are not a block any host sends.
    const auto count = static_cast<std::int32_t>(frames > 0x7FFFFFFFu ? 0x7FFFFFFFu : frames);
    instance.core.processBlock(transport ? &*transport : nullptr, instance.audioIn[0],
                               instance.audioIn[1], instance.audioOut[0], instance.audioOut[1],
                               count, false);
    tracker.advance(frames);
    if (instance.syncNote) *instance.syncNote = static_cast<float>(instance.core.syncNoteLength());
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) {
    delete static_cast<Instance*>(handle);
}

// The state: the chunk with all sixteen programs, beside the ports that the host saves itself.
// A session saved without it still loads from its ports.
LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    const auto& instance = *static_cast<const Instance*>(handle);
    if (!store || instance.stateKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    const std::vector<std::uint8_t> chunk = instance.core.saveState();
    return store(state, instance.stateKey, chunk.data(), chunk.size(), instance.atomChunk,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    auto& instance = *static_cast<Instance*>(handle);
    if (!retrieve || instance.stateKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    std::size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve(state, instance.stateKey, &size, &type, &flags);
    if (!data) return LV2_STATE_SUCCESS;  // an older session: the ports hold it all
    if (type != instance.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
    return instance.core.loadState(static_cast<const std::uint8_t*>(data), size) == StateError::none
               ? LV2_STATE_SUCCESS
               : LV2_STATE_ERR_UNKNOWN;
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace veltrim::lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
    return index == 0 ? &veltrim::lv2::kDescriptor : nullptr;
}

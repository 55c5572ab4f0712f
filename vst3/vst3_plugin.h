// SPDX-License-Identifier: MIT
// The VST 3 edition's plug-in: one object that is the component, the audio processor, the edit
// controller and the unit information at once, over one plug-in core.
//
// Why one object and not the usual processor/controller pair: with one core, the component's
// state always holds every edit that the controller has seen. Ardour saves the component's chunk
// before the processor has been sent values just set through the controller, so a processor with
// its own copy of the values would save stale ones. The sixteen programs, which both halves need
// (the controller for their names and the program list, the processor for a program change
// inside a block), also live in one place.
//
// Threads: the host's control thread calls the controller, the state and the set-up; its audio
// thread calls process. They meet only in the core's atomic values and in two atomic flags.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "editor/editor_session.h"
#include "kit/core_editor_host.h"
#include "kit/event_blocks.h"
#include "plugin/plugin_core.h"
#include "vst3/vst3_abi.h"
#include "vst3/vst3_ids.h"

namespace veltrim {

// IComponent and IEditController both declare setState(IBStream*) and getState(IBStream*), so
// one function of the plug-in would answer for both. These two layers give each its own, and
// hand the call to the plug-in by name.
template <class Plugin>
class ComponentStateLayer : public vst3::IComponent {
  public:
    vst3::tresult setState(vst3::IBStream* state) final {
        return static_cast<Plugin*>(this)->setComponentChunk(state);
    }
    vst3::tresult getState(vst3::IBStream* state) final {
        return static_cast<Plugin*>(this)->getComponentChunk(state);
    }

  protected:
    ~ComponentStateLayer() = default;
};

template <class Plugin>
class ControllerStateLayer : public vst3::IEditController {
  public:
    vst3::tresult setState(vst3::IBStream* state) final {
        return static_cast<Plugin*>(this)->setControllerState(state);
    }
    vst3::tresult getState(vst3::IBStream* state) final {
        return static_cast<Plugin*>(this)->getControllerState(state);
    }

  protected:
    ~ControllerStateLayer() = default;
};

class Vst3Plugin final : public ComponentStateLayer<Vst3Plugin>,
                         public vst3::IAudioProcessor,
                         public ControllerStateLayer<Vst3Plugin>,
                         public vst3::IUnitInfo,
                         public vst3::IProcessContextRequirements,
                         public CoreEditorHost {
  public:
    // The largest number of parameter points one block takes in full; a block with more keeps
    // the last point of each parameter.
    static constexpr std::size_t kMaxChanges = 2048;

    Vst3Plugin();
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    // --- FUnknown: any thread --------------------------------------------------------------
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;

    // --- IPluginBase (the component's and the controller's: the host may call both) --------
    vst3::tresult initialize(vst3::FUnknown* context) override;
    vst3::tresult terminate() override;

    // --- IComponent: control thread -------------------------------------------------------
    vst3::tresult getControllerClassId(vst3::TUID classId) override;
    vst3::tresult setIoMode(vst3::IoMode mode) override;
    std::int32_t getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, std::int32_t index,
                             vst3::BusInfo* bus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo* inInfo, vst3::RoutingInfo* outInfo) override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, std::int32_t index,
                              vst3::TBool state) override;
    // Activation resets the engine at the rate of the last setupProcessing.
    vst3::tresult setActive(vst3::TBool state) override;
    // setState/getState: the kit's state chunk, all sixteen programs and the current one. A
    // chunk that is not whole and valid answers kResultFalse and changes nothing.
    vst3::tresult setComponentChunk(vst3::IBStream* state);
    vst3::tresult getComponentChunk(vst3::IBStream* state);

    // --- IAudioProcessor -------------------------------------------------------------------
    // Stereo in, stereo out, and nothing else.
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, std::int32_t numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     std::int32_t numOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, std::int32_t index,
                                    vst3::SpeakerArrangement* arr) override;
    // 32-bit samples only.
    vst3::tresult canProcessSampleSize(std::int32_t symbolicSampleSize) override;
    std::uint32_t getLatencySamples() override { return 0; }
    // Refuses a rate that the engine cannot serve, and 64-bit samples.
    vst3::tresult setupProcessing(vst3::ProcessSetup* setup) override;
    vst3::tresult setProcessing(vst3::TBool state) override;
    // Audio thread: the block cut at its parameter changes. Allocates nothing.
    vst3::tresult process(vst3::ProcessData* data) override;
    // The longest the current settings ring, at the current rate; kInfiniteTail if forever.
    std::uint32_t getTailSamples() override;

    // --- IProcessContextRequirements --------------------------------------------------------
    std::uint32_t getProcessContextRequirements() override;

    // --- IEditController: UI thread --------------------------------------------------------
    // The component's chunk again (same core): it is loaded once more, or refused as setState
    // refuses it.
    vst3::tresult setComponentState(vst3::IBStream* state) override;
    // setState/getState: the controller keeps nothing of its own, so its state is empty.
    vst3::tresult setControllerState(vst3::IBStream*) { return vst3::kResultOk; }
    vst3::tresult getControllerState(vst3::IBStream*) { return vst3::kResultOk; }
    std::int32_t getParameterCount() override { return vst3ids::kParameterCount; }
    vst3::tresult getParameterInfo(std::int32_t paramIndex, vst3::ParameterInfo* info) override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                        vst3::String128 string) override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                        vst3::ParamValue* valueNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id,
                                            vst3::ParamValue valueNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
    // A host's change: into the core, and the panel follows without writing back.
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
    // "editor": the front panel as an X11 embedded view; null for any other name.
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // --- IUnitInfo: the root unit with the program list ------------------------------------
    std::int32_t getUnitCount() override { return 1; }
    vst3::tresult getUnitInfo(std::int32_t unitIndex, vst3::UnitInfo* info) override;
    std::int32_t getProgramListCount() override { return 1; }
    vst3::tresult getProgramListInfo(std::int32_t listIndex, vst3::ProgramListInfo* info) override;
    vst3::tresult getProgramName(vst3::ProgramListID listId, std::int32_t programIndex,
                                 vst3::String128 name) override;
    vst3::tresult getProgramInfo(vst3::ProgramListID listId, std::int32_t programIndex,
                                 vst3::CString attributeId,
                                 vst3::String128 attributeValue) override;
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID listId,
                                       std::int32_t programIndex) override;
    vst3::tresult getProgramPitchName(vst3::ProgramListID listId, std::int32_t programIndex,
                                      std::int16_t midiPitch, vst3::String128 name) override;
    vst3::UnitID getSelectedUnit() override { return vst3::kRootUnitId; }
    vst3::tresult selectUnit(vst3::UnitID unitId) override;
    vst3::tresult getUnitByBus(vst3::MediaType type, vst3::BusDirection dir, std::int32_t busIndex,
                               std::int32_t channel, vst3::UnitID* unitId) override;
    vst3::tresult setUnitProgramData(std::int32_t listOrUnitId, std::int32_t programIndex,
                                     vst3::IBStream* data) override;

    // --- The panel's host seam: an edit stores the value into the core and reaches the host
    // as beginEdit/performEdit/endEdit through its component handler. UI thread ---------------
    void editorSetParameterAutomated(int index, float value) override;
    void editorBeginGesture(int index) override;
    void editorEndGesture(int index) override;

    // --- For the view: UI thread -----------------------------------------------------------
    EditorSession& editorSession() { return session; }
    // Tells the host, once, of a program change that the audio thread made.
    void reportProgramChange();

  private:
    ~Vst3Plugin();

    std::size_t gatherChanges(vst3::IParameterChanges* changes) noexcept;
    void reportProgramOutput(vst3::IParameterChanges* out, std::int32_t offset) noexcept;

    std::atomic<std::uint32_t> refCount{1};
    PluginCore pluginCore;
    // Written by setupProcessing, read by process to reset the engine at a new rate.
    std::atomic<double> sampleRate{44100.0};
    vst3::IComponentHandler* handler = nullptr;
    // Set by the audio thread when a program change in a block moved the eight values.
    std::atomic<bool> programChangedInBlock{false};
    // Set when the host selected a program through setParamNormalized: the next block tells it
    // the eight values that followed. Telling it there and then, by restartComponent inside its
    // own call, deadlocks Ardour 7.3, which holds a lock across its program change.
    std::atomic<bool> programSetByHost{false};

    // The block's parameter points, gathered without allocating.
    ParamChange changes[kMaxChanges];

    // The parameters whose panel gesture is open: their edits need no begin and end of their own.
    bool inGesture[kNumParams] = {};
    // Last, so that a panel still open goes before the rest.
    EditorSession session{*this};
};

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// The CLAP edition's plug-in instance: the clap_plugin a host drives, its extensions (audio
// ports, parameters, state, latency, tail, the panel on the host's timer and fd), all turned into
// calls on the plug-in core. The descriptor and the factory are in clap_entry.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "clap/clap_additions.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin.h"
#include "editor/editor_session.h"
#include "kit/core_editor_host.h"
#include "kit/event_blocks.h"
#include "plugin/plugin_core.h"

namespace veltrim::clap {

// Fixed forever: hosts save sessions against it.
inline constexpr const char* kPluginId = "audio.quellmar.veltrim-flanger";
// The parameters: ids 0..7 are the eight controls in their order, then the program.
inline constexpr std::uint32_t kParamCount = kNumParams + 1;

// The plug-in's descriptor (clap_entry.cpp).
const clap_plugin_descriptor_t& descriptor() noexcept;

class ClapFlanger final : public CoreEditorHost {
  public:
    // Main thread. `host` outlives the instance.
    explicit ClapFlanger(const clap_host_t* host);
    ~ClapFlanger() override;
    ClapFlanger(const ClapFlanger&) = delete;
    ClapFlanger& operator=(const ClapFlanger&) = delete;

    // What the host holds: plugin_data points back at this instance.
    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }

    // EditorHost: the panel's edits go to the host as gestures and values. Main thread.
    void editorSetParameterAutomated(int index, float value) override;
    void editorBeginGesture(int index) override;
    void editorEndGesture(int index) override;

  private:
    // An edit from the panel on its way to the host: made on the main thread, sent from the next
    // process or flush.
    struct Edit {
        std::uint16_t type;  // CLAP_EVENT_PARAM_VALUE or a gesture's begin or end
        std::uint32_t id;
        double value;
    };
    static constexpr std::uint32_t kEditCapacity = 256;
    // The changes of one block gathered before it runs; more than this in a block cuts it early.
    static constexpr std::size_t kMaxChanges = 512;

    static ClapFlanger* from(const clap_plugin_t* plugin) noexcept;

    // clap_plugin
    bool init() noexcept;
    bool activate(double sampleRate) noexcept;
    void deactivate() noexcept;
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    clap_process_status process(const clap_process_t* process) noexcept;
    const void* extension(const char* id) const noexcept;
    void onMainThread() noexcept;

    // Processing. Audio thread.
    HostTime hostTime(const clap_event_transport_t* transport) const noexcept;
    void runEvents(const clap_input_events_t* events, HostTime time, const float* const* in,
                   float* const* out, std::int32_t frames) noexcept;
    bool runSegment(const HostTime& time, const float* const* in, float* const* out,
                    std::int32_t start, std::int32_t end, std::int32_t frames,
                    std::size_t count) noexcept;
    void afterChanges(const clap_output_events_t* out, std::uint32_t time,
                      bool mainThread) noexcept;
    void sendEdits(const clap_output_events_t* out) noexcept;

    // params
    bool paramInfo(std::uint32_t index, clap_param_info_t* info) const noexcept;
    bool paramValue(clap_id id, double* value) const noexcept;
    bool valueToText(clap_id id, double value, char* display, std::uint32_t size) const;
    bool textToValue(clap_id id, const char* display, double* value) const;
    void flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // state. Main thread.
    bool save(const clap_ostream_t* stream) const noexcept;
    bool load(const clap_istream_t* stream) noexcept;

    std::uint32_t tail() const noexcept;

    // gui. Main thread.
    bool guiCreate(const char* api, bool floating) noexcept;
    void guiDestroy() noexcept;
    bool guiSetParent(const clap_window_t* window) noexcept;
    bool guiShow() noexcept;
    bool guiHide() noexcept;
    bool guiSize(std::uint32_t* width, std::uint32_t* height) noexcept;
    // The host's scale for the panel; false when the user's VELTRIM_UI_SCALE overrides it.
    bool guiSetScale(double scale) noexcept;
    bool openPanel() noexcept;
    // Asks the host to resize the panel where its size differs from the one the host was told.
    void tellHostSize() noexcept;
    void closePanel() noexcept;
    void pumpPanel() noexcept;

    // Thread rules, asserted where the host can tell (debug builds only).
    void expectMainThread() const noexcept;
    void expectAudioThread() const noexcept;

    void queueEdit(std::uint16_t type, std::uint32_t id, double value) noexcept;
    // The host's params.rescan for the values (and the program names' texts), main thread.
    void rescanValues(std::uint32_t flags) noexcept;

    static const clap_plugin_audio_ports_t kAudioPorts;
    static const clap_plugin_params_t kParams;
    static const clap_plugin_state_t kState;
    static const clap_plugin_latency_t kLatency;
    static const clap_plugin_tail_t kTail;
    static const clap_plugin_gui_t kGui;
    static const clap_plugin_timer_support_t kTimer;
    static const clap_plugin_posix_fd_support_t kFd;

    clap_plugin_t plugin;
    const clap_host_t* host;
    // The host's extensions, each only when it offers every function this plug-in calls.
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_thread_check_t* hostThreads = nullptr;
    const clap_host_timer_support_t* hostTimer = nullptr;
    const clap_host_posix_fd_support_t* hostFd = nullptr;
    const clap_host_gui_t* hostGui = nullptr;

    PluginCore flanger;
    double sampleRate = FlangerEngine::kDefaultSampleRate;
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    // Set on the audio thread when a program changed the eight values; on_main_thread tells
    // the host.
    std::atomic<bool> rescanPending{false};

    std::array<ParamChange, kMaxChanges> changes{};
    bool programChanged = false;  // within the current process or flush
    bool parametersChanged = false;

    // Panel edits, one producer (the main thread) and one consumer (process or flush).
    std::array<Edit, kEditCapacity> edits{};
    std::atomic<std::uint32_t> editHead{0};  // next to send
    std::atomic<std::uint32_t> editTail{0};  // next to fill

    EditorSession session;
    bool guiCreated = false;
    bool panelOpen = false;
    clap_xwnd parentWindow = 0;
    bool timerRegistered = false;
    clap_id timerId = CLAP_INVALID_ID;
    int registeredFd = -1;
    // The size get_size last gave the host, in device pixels.
    std::uint32_t toldWidth = 0;
    std::uint32_t toldHeight = 0;
};

}  // namespace veltrim::clap

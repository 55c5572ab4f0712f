// SPDX-License-Identifier: MIT
// A small CLAP host for tests and the fuzzer: it loads a plug-in library with dlopen and calls
// through clap_entry as a host does (or takes an entry linked into the process), offers the host
// extensions a plug-in asks for (params, thread-check, timer-support, posix-fd-support, state,
// latency, tail, gui), each of which a test may leave out, records what the plug-in asks of it,
// and builds the event lists, transports and streams that process and state read.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clap/clap_additions.h"
#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/thread-check.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"

namespace veltrim::claphost {

// A loaded plug-in library, initialised; deinit and dlclose when it goes. Instances made from it
// must go first.
class ClapLibrary {
  public:
    // dlopen `path`, find clap_entry and call its init with the path; null with a message in
    // `error` on failure.
    static std::unique_ptr<ClapLibrary> load(const std::string& path, std::string* error);
    // An entry linked into this process (the fuzzer); init is called with `path`.
    static std::unique_ptr<ClapLibrary> linked(const clap_plugin_entry_t& entry,
                                               const char* path = "/nonexistent/plugin.clap");
    ~ClapLibrary();
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    const clap_plugin_entry_t& entry() const { return *entryPoint; }
    const clap_plugin_factory_t* factory() const;
    // The symbols the library exports (defined, dynamic), read from its ELF file.
    static std::vector<std::string> exportedSymbols(const std::string& path);

  private:
    ClapLibrary(void* handle, const clap_plugin_entry_t* entry);
    void* handle;
    const clap_plugin_entry_t* entryPoint;
};

// The built plug-in: the environment variable VELTRIM_CLAP_PLUGIN, else `fallback`.
std::string clapPathFromEnvironment(const std::string& fallback = {});

// Which host extensions the host offers.
struct HostOffer {
    bool params = true;
    bool threadCheck = true;
    bool timer = true;
    bool fd = true;
    bool state = true;
    bool latency = true;
    bool tail = true;
    bool gui = true;
    // Whether register_timer and register_fd succeed.
    bool acceptRegistrations = true;
};

// One event as the host sends or the plug-in pushes it.
struct Event {
    std::uint16_t type = CLAP_EVENT_PARAM_VALUE;
    std::uint32_t time = 0;
    clap_id id = 0;      // param id (values, gestures)
    double value = 0.0;  // values
    std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID;
    std::optional<clap_event_transport_t> transport;  // CLAP_EVENT_TRANSPORT
};

inline Event paramValue(std::uint32_t time, clap_id id, double value) {
    Event e;
    e.time = time;
    e.id = id;
    e.value = value;
    return e;
}

// A transport at tempo `tempo`, at `beats` into the song, as hosts send it.
clap_event_transport_t transportAt(double tempo, double beats, bool playing = true);

// An input event list over events written as the real structures (sizes as CLAP gives them).
class InputEvents {
  public:
    InputEvents() = default;
    explicit InputEvents(const std::vector<Event>& events) { set(events); }
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;
    void set(const std::vector<Event>& events);
    // Raw bytes as an event (its header says what it is), for the fuzzer.
    void addRaw(const void* bytes, std::size_t size);
    void clear();
    const clap_input_events_t* list() const { return &interface; }

  private:
    static std::uint32_t size(const clap_input_events_t* list);
    static const clap_event_header_t* get(const clap_input_events_t* list, std::uint32_t index);
    std::vector<std::unique_ptr<std::uint64_t[]>> storage;  // 8-byte aligned
    clap_input_events_t interface { this, size, get };
};

// An output event list that records what the plug-in pushes; `capacity` events at most.
class OutputEvents {
  public:
    explicit OutputEvents(std::size_t capacity = 4096) : capacity(capacity) {}
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;
    const clap_output_events_t* list() const { return &interface; }
    std::vector<Event> events;
    std::size_t capacity;
    // Pushes refused for a bad size or type, or past the capacity.
    int refused = 0;

  private:
    static bool tryPush(const clap_output_events_t* list, const clap_event_header_t* event);
    clap_output_events_t interface { this, tryPush };
};

// Streams over memory that move at most `step` bytes a call (short reads and writes).
class MemoryOutput {
  public:
    explicit MemoryOutput(std::size_t step = SIZE_MAX, std::size_t failAfter = SIZE_MAX)
        : step(step), failAfter(failAfter) {}
    const clap_ostream_t* stream() const { return &interface; }
    std::vector<std::uint8_t> bytes;

  private:
    static std::int64_t write(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
    std::size_t step;
    std::size_t failAfter;  // bytes it takes before every further write answers -1
    clap_ostream_t interface { this, write };
};

class MemoryInput {
  public:
    explicit MemoryInput(std::vector<std::uint8_t> bytes, std::size_t step = SIZE_MAX,
                         bool errorAtEnd = false)
        : bytes(std::move(bytes)), step(step), errorAtEnd(errorAtEnd) {}
    const clap_istream_t* stream() const { return &interface; }
    std::size_t position = 0;  // how far the plug-in read

  private:
    static std::int64_t read(const clap_istream_t* stream, void* buffer, std::uint64_t size);
    std::vector<std::uint8_t> bytes;
    std::size_t step;
    bool errorAtEnd;  // the end answers -1 instead of 0
    clap_istream_t interface { this, read };
};

// Stereo 32-bit buffers for one block, in place or apart.
struct StereoBlock {
    StereoBlock(std::uint32_t frames, bool inPlace = false);
    std::vector<float> inL, inR, outL, outR;
    float* inputs[2];
    float* outputs[2];
    clap_audio_buffer_t input{};
    clap_audio_buffer_t output{};
};

// One plug-in instance on a host of its own, driven as a host drives it. The thread that makes
// it is the host's main thread; the calls a host makes on its audio thread are marked as such
// for thread-check while they run.
class ClapHost {
  public:
    // Creates the plug-in and, with `initialise`, calls its init.
    ClapHost(const ClapLibrary& library, HostOffer offer = {},
             const char* pluginId = "audio.quellmar.veltrim-flanger", bool initialise = true);
    ~ClapHost();  // destroy, unless already done
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    // Whether create_plugin and init succeeded.
    bool valid() const { return plugin != nullptr && initialised; }
    const clap_plugin_t* instance() const { return plugin; }
    const clap_host_t* hostRecord() const { return &host; }
    // destroy, after deactivate while active unless told otherwise (as a careless host does).
    void destroy(bool deactivateFirst = true);
    // Lets go of an instance that someone else destroyed through its own pointers.
    void forget() { plugin = nullptr; }

    template <typename T>
    const T* extension(const char* id) const {
        return plugin ? static_cast<const T*>(plugin->get_extension(plugin, id)) : nullptr;
    }

    // --- Life cycle, on the right threads' marks ------------------------------------------
    bool activate(double rate, std::uint32_t minFrames = 1, std::uint32_t maxFrames = 4096);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    // One block: events in, the plug-in's events recorded in `out` (cleared first).
    clap_process_status process(StereoBlock& block, std::uint32_t frames,
                                const std::vector<Event>& events = {},
                                const clap_event_transport_t* transport = nullptr);
    clap_process_status processRaw(const clap_process_t* process);  // may be null
    // params.flush, on the audio thread's mark while active.
    void flush(const std::vector<Event>& events = {});
    // params.flush with the host's own lists (nothing allocated), marked as flush is.
    void flushRaw(const clap_input_events_t* in, const clap_output_events_t* out);

    // --- Parameters -----------------------------------------------------------------------
    std::uint32_t paramCount() const;
    std::optional<clap_param_info_t> paramInfo(std::uint32_t index) const;
    std::optional<double> paramValue(clap_id id) const;
    std::optional<std::string> valueText(clap_id id, double value, std::uint32_t size = 256) const;
    std::optional<double> textValue(clap_id id, const std::string& text) const;

    // --- State ----------------------------------------------------------------------------
    std::optional<std::vector<std::uint8_t>> saveState(std::size_t step = SIZE_MAX) const;
    bool loadState(const std::vector<std::uint8_t>& bytes, std::size_t step = SIZE_MAX,
                   std::size_t* consumed = nullptr);

    // --- Main-thread work the plug-in asked for -------------------------------------------
    // on_main_thread if the plug-in called request_callback since the last time.
    bool runCallback();
    // on_timer for every timer registered now.
    void runTimers();
    // on_fd for every registered fd that poll finds readable now; how many.
    int runFds();

    // --- What the plug-in asked -----------------------------------------------------------
    // What process and flush pushed (the thread that calls them reads it).
    OutputEvents out;
    std::vector<std::uint32_t> rescans;  // the flags of each params.rescan (main thread)
    // The calls a plug-in may make from any thread.
    std::atomic<int> flushRequests{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> processRequests{0};
    std::atomic<int> restartRequests{0};
    int markDirty = 0;
    std::map<clap_id, std::uint32_t> timers;  // id -> period in ms
    std::map<int, clap_posix_fd_flags_t> fds;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;  // gui.request_resize
    int timerCalls = 0;
    int fdCalls = 0;
    std::atomic<int> threadCheckCalls{0};
    std::vector<std::string> extensionQueries;

  private:
    static const ClapHost& of(const clap_host_t* host);
    static ClapHost& ofMutable(const clap_host_t* host);
    static const void* getExtension(const clap_host_t* host, const char* id);

    HostOffer offer;
    clap_host_t host{};
    const clap_plugin_t* plugin = nullptr;
    bool initialised = false;
    bool active = false;
    std::atomic<bool> callbackPending{false};
    clap_id nextTimer = 1;
    std::thread::id mainThread;

    clap_host_params_t hostParams{};
    clap_host_thread_check_t hostThreads{};
    clap_host_timer_support_t hostTimer{};
    clap_host_posix_fd_support_t hostFd{};
    clap_host_state_t hostState{};
    clap_host_latency_t hostLatency{};
    clap_host_tail_t hostTail{};
    clap_host_gui_t hostGui{};
};

}  // namespace veltrim::claphost

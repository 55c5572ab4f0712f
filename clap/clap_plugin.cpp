// SPDX-License-Identifier: MIT
// The CLAP edition's plug-in instance: life cycle, processing with sample-accurate parameter
// events, the parameters and their texts, the state chunk, latency and tail.
#include "clap/clap_plugin.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plugin/state.h"

namespace veltrim::clap {
namespace {

// Adapts the flanger core to CLAP's C tables, whose captureless lambdas recover the instance
// through from() and forward to its methods. In process(), runEvents() cuts a block at transport
// events, and runSegment() gives the core each piece with its parameter changes. The panel's edits
// travel the other way, through a ring that sendEdits() empties into the host's output events. The
// host must call init() first, since that is where its extensions are looked up, and activate()
// before process() will accept a block.
constexpr double kBeatTimeFactor = static_cast<double>(CLAP_BEATTIME_FACTOR);

// A host's extension, or null when it offers none or leaves out a function we call.
template <typename T>
const T* hostExtension(const clap_host_t* host, const char* id) noexcept {
    if (!host || !host->get_extension) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

// Cuts the text to fit and ends it with a zero: with size 4, "Flanger" becomes "Fla". A null or
// empty destination is left alone.
void copyText(char* destination, std::uint32_t size, const char* text) noexcept {
    if (!destination || size == 0) return;
    const std::size_t length = std::min<std::size_t>(std::strlen(text), size - 1);
    std::memcpy(destination, text, length);
    destination[length] = 0;
}

}  // namespace

// ---- Life cycle ----------------------------------------------------------------------------

ClapFlanger::ClapFlanger(const clap_host_t* host)
    : CoreEditorHost(flanger), host(host), session(*this) {
    // CLAP's X11 sizes are device pixels: without the host's set_scale the panel takes its
    // factor from VELTRIM_UI_SCALE or the display, as the VST 2 edition's does.
    session.useDisplayScale(true);
    plugin.desc = &descriptor();
    // from() finds the instance through this pointer, so every callback below depends on it.
    plugin.plugin_data = this;
    plugin.init = [](const clap_plugin_t* p) {
        ClapFlanger* self = from(p);
        return self && self->init();
    };
    // The instance frees itself here, and the clap_plugin_t inside it goes too; the host may not
    // touch the pointer afterwards.
    plugin.destroy = [](const clap_plugin_t* p) { delete from(p); };
    // The host's frame limits are ignored, since process() takes its length from each block.
    plugin.activate = [](const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t) {
        ClapFlanger* self = from(p);
        return self && self->activate(rate);
    };
    plugin.deactivate = [](const clap_plugin_t* p) {
        if (ClapFlanger* self = from(p)) self->deactivate();
    };
    plugin.start_processing = [](const clap_plugin_t* p) {
        ClapFlanger* self = from(p);
        return self && self->startProcessing();
    };
    plugin.stop_processing = [](const clap_plugin_t* p) {
        if (ClapFlanger* self = from(p)) self->stopProcessing();
    };
    plugin.reset = [](const clap_plugin_t* p) {
        if (ClapFlanger* self = from(p)) self->reset();
    };
    plugin.process = [](const clap_plugin_t* p, const clap_process_t* process) {
        ClapFlanger* self = from(p);
        return self ? self->process(process) : clap_process_status{CLAP_PROCESS_ERROR};
    };
    plugin.get_extension = [](const clap_plugin_t* p, const char* id) {
        const ClapFlanger* self = from(p);
        return self ? self->extension(id) : nullptr;
    };
    plugin.on_main_thread = [](const clap_plugin_t* p) {
        if (ClapFlanger* self = from(p)) self->onMainThread();
    };
}

ClapFlanger::~ClapFlanger() {
    // The panel goes while the instance is whole; it may still end a gesture through us.
    if (guiCreated) guiDestroy();
}

ClapFlanger* ClapFlanger::from(const clap_plugin_t* plugin) noexcept {
    return plugin ? static_cast<ClapFlanger*>(plugin->plugin_data) : nullptr;
}

// CLAP lets a plug-in query host extensions from init() on, not while it is being created, which
// is why this is not in the constructor. A table is kept only if the functions named beside it are
// present, so later code need test only the table's pointer before calling them.
bool ClapFlanger::init() noexcept {
    expectMainThread();
    if (const auto* params = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS))
        if (params->rescan && params->request_flush) hostParams = params;
    if (const auto* threads = hostExtension<clap_host_thread_check_t>(host, CLAP_EXT_THREAD_CHECK))
        if (threads->is_main_thread && threads->is_audio_thread) hostThreads = threads;
    if (const auto* timer = hostExtension<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT))
        if (timer->register_timer && timer->unregister_timer) hostTimer = timer;
    if (const auto* fd =
            hostExtension<clap_host_posix_fd_support_t>(host, CLAP_EXT_POSIX_FD_SUPPORT))
        if (fd->register_fd && fd->unregister_fd) hostFd = fd;
    if (const auto* gui = hostExtension<clap_host_gui_t>(host, CLAP_EXT_GUI))
        if (gui->request_resize) hostGui = gui;
    return true;
}

bool ClapFlanger::activate(double rate) noexcept {
    expectMainThread();
    // The filters and the delay line cannot serve every rate; the host hears so at once.
    if (active.load(std::memory_order_relaxed) || !FlangerEngine::isUsableSampleRate(rate))
        return false;
    // The rate is stored before the instance counts as active, because process(), reset() and
    // tail() convert with it.
    sampleRate = rate;
    flanger.reset(rate);
    active.store(true, std::memory_order_relaxed);
    return true;
}

void ClapFlanger::deactivate() noexcept {
    expectMainThread();
    // With this cleared too, a panel edit made after deactivation asks the host for a flush
    // instead of waiting for a block that will not come.
    processing.store(false, std::memory_order_relaxed);
    active.store(false, std::memory_order_relaxed);
}

// The processing flag only tells queueEdit() whether a block is due that will carry its edits;
// process() itself checks the active flag.
bool ClapFlanger::startProcessing() noexcept {
    expectAudioThread();
    if (!active.load(std::memory_order_relaxed)) return false;
    processing.store(true, std::memory_order_relaxed);
    return true;
}

void ClapFlanger::stopProcessing() noexcept {
    expectAudioThread();
    processing.store(false, std::memory_order_relaxed);
}

void ClapFlanger::reset() noexcept {
    expectAudioThread();
    // Without an activation there is no agreed rate to reset to, so the call does nothing.
    if (active.load(std::memory_order_relaxed)) flanger.reset(sampleRate);
}

void ClapFlanger::onMainThread() noexcept {
    expectMainThread();
    // The exchange takes the request and clears it in one step. Several program changes before
    // this callback lead to one rescan, and a callback without a pending request does nothing.
    if (rescanPending.exchange(false, std::memory_order_relaxed))
        rescanValues(CLAP_PARAM_RESCAN_VALUES);
}

void ClapFlanger::rescanValues(std::uint32_t flags) noexcept {
    if (hostParams) hostParams->rescan(host, flags);
}

// Checks the caller's thread in debug builds only, and only when the host offers the thread-check
// extension.
void ClapFlanger::expectMainThread() const noexcept {
#ifndef NDEBUG
    if (hostThreads) assert(hostThreads->is_main_thread(host));
#endif
}

void ClapFlanger::expectAudioThread() const noexcept {
#ifndef NDEBUG
    if (hostThreads) assert(hostThreads->is_audio_thread(host));
#endif
}

const void* ClapFlanger::extension(const char* id) const noexcept {
    if (!id) return nullptr;
    const struct {
        const char* id;
        const void* table;
    } extensions[] = {
        {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
        {CLAP_EXT_PARAMS, &kParams},
        {CLAP_EXT_STATE, &kState},
        {CLAP_EXT_LATENCY, &kLatency},
        {CLAP_EXT_TAIL, &kTail},
        {CLAP_EXT_GUI, &kGui},
        {CLAP_EXT_TIMER_SUPPORT, &kTimer},
        {CLAP_EXT_POSIX_FD_SUPPORT, &kFd},
    };
    // An id not in the table gives null, which tells the host that the extension is unsupported.
    for (const auto& e : extensions)
        if (std::strcmp(id, e.id) == 0) return e.table;
    return nullptr;
}

// ---- Processing ----------------------------------------------------------------------------

HostTime ClapFlanger::hostTime(const clap_event_transport_t* transport) const noexcept {
    HostTime time;
    // Without a transport the core gets a default HostTime.
    if (!transport) return time;
    const std::uint32_t flags = transport->flags;
    // As a VST 2 host's time info: a tempo and a song position, the position in samples.
    time.valid = (flags & CLAP_TRANSPORT_HAS_TEMPO) && (flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE);
    time.tempo = transport->tempo;
    // CLAP sends the song position as a fixed-point number; dividing by the factor gives beats. At
    // 120 beats a minute and 44,100 Hz, beat 8 is 8 * 60 / 120 = 4 seconds in, or sample 176,400.
    const double beats = static_cast<double>(transport->song_pos_beats) / kBeatTimeFactor;
    time.samplePos = beats * 60.0 / transport->tempo * sampleRate;
    time.playing = (flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    return time;
}

clap_process_status ClapFlanger::process(const clap_process_t* p) noexcept {
    expectAudioThread();
    if (!p || !active.load(std::memory_order_relaxed)) return CLAP_PROCESS_ERROR;
    // Edits go out first because they are stamped with time 0, while afterChanges() stamps its
    // events with the last frame: CLAP wants output events in order of time.
    sendEdits(p->out_events);

    // One stereo main port each way, in 32 bits; the host's other channels are left alone.
    const clap_audio_buffer_t* input = p->audio_inputs_count > 0 ? p->audio_inputs : nullptr;
    const clap_audio_buffer_t* output = p->audio_outputs_count > 0 ? p->audio_outputs : nullptr;
    // Both sides need two channels with 32-bit pointers. A host that passes only 64-bit buffers
    // fails this test, as does one with a missing channel.
    const bool audio = input && output && input->channel_count >= 2 && output->channel_count >= 2 &&
                       input->data32 && output->data32 && input->data32[0] && input->data32[1] &&
                       output->data32[0] && output->data32[1];
    // Frame positions are signed 32-bit numbers from here on, so a longer block could not be
    // addressed.
    const bool framesFit =
        p->frames_count <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    const bool playable = audio && framesFit;
    // With no frames to play, every event time is clamped to 0, and the changes are applied
    // without touching a buffer.
    const std::int32_t frames = playable ? static_cast<std::int32_t>(p->frames_count) : 0;
    const float* in[2] = {playable ? input->data32[0] : nullptr,
                          playable ? input->data32[1] : nullptr};
    float* out[2] = {playable ? output->data32[0] : nullptr,
                     playable ? output->data32[1] : nullptr};

    // Without usable buffers the events still count; the frames are refused.
    runEvents(p->in_events, hostTime(p->transport), in, out, frames);
    // Event times must lie inside the block: 512 frames give time 511, an empty block 0.
    afterChanges(p->out_events, frames > 0 ? static_cast<std::uint32_t>(frames - 1) : 0, false);
    // An empty block without buffers is not an error, so a host may use one just to deliver
    // events.
    if (!playable && p->frames_count > 0) return CLAP_PROCESS_ERROR;
    return CLAP_PROCESS_CONTINUE;
}

// Runs the block in pieces, each with one HostTime. With 512 frames, a value at 100, a transport
// event at 200 and a value at 300, the first pass runs frames 0 to 199 with a change at offset
// 100. The second runs 200 to 511 under the new transport, and its change, at 300 in the block,
// again has offset 100.
void ClapFlanger::runEvents(const clap_input_events_t* events, HostTime time,
                            const float* const* in, float* const* out,
                            std::int32_t frames) noexcept {
    // A missing or incomplete list counts as empty: the loop then makes one pass over the whole
    // block.
    const std::uint32_t n = events && events->size && events->get ? events->size(events) : 0;
    std::uint32_t i = 0;
    std::int32_t start = 0;
    for (;;) {
        // Gather until the list ends, a transport event comes, or the array is full; the piece
        // up to that event's time then runs, and the rest of the block after it.
        std::size_t count = 0;
        std::int32_t cut = frames;
        const clap_event_transport_t* transport = nullptr;
        bool more = false;
        for (; i < n; ++i) {
            const clap_event_header_t* h = events->get(events, i);
            if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
            const std::int32_t at = h->time >= static_cast<std::uint32_t>(frames)
                                        ? frames
                                        : std::max(start, static_cast<std::int32_t>(h->time));
            if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value_t)) {
                const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
                if (e->param_id > kProgramParamId) continue;
                // The index stays on this event, so the next pass reads it again as its first
                // change. Nothing is lost when the array fills up; the block is only cut once
                // more, at this event's time.
                if (count == kMaxChanges) {
                    cut = at;
                    more = true;
                    break;
                }
                // Offsets count from the start of the piece. An event earlier than the piece is
                // moved up to it: with start at 200, time 150 gives offset 0. A time past the
                // block was lowered to the block's length.
                changes[count++] = {at - start, e->param_id, e->value};
                parametersChanged = true;
            } else if (h->type == CLAP_EVENT_TRANSPORT &&
                       h->size >= sizeof(clap_event_transport_t)) {
                cut = at;
                transport = reinterpret_cast<const clap_event_transport_t*>(h);
                // Unlike a change that did not fit, this event is used up here; without the step
                // the next pass would find it again and the loop would not end.
                ++i;
                more = true;
                break;
            }
        }
        // Gathered over all pieces, so a program selected early in the block is still reported by
        // afterChanges() at its end.
        programChanged |= runSegment(time, in, out, start, cut, frames, count);
        if (!more) return;
        // A transport event replaces the time outright. After a cut for a full array the old time
        // still holds, and its position moves on by the frames just run, but only while the host
        // is playing.
        if (transport) {
            time = hostTime(transport);
        } else if (time.playing) {
            time.samplePos += cut - start;
        }
        start = cut;
    }
}

bool ClapFlanger::runSegment(const HostTime& time, const float* const* in, float* const* out,
                             std::int32_t start, std::int32_t end, std::int32_t frames,
                             std::size_t count) noexcept {
    // The scan below stops at the first change outside the piece, so it needs the offsets in
    // ascending order.
    sortChanges(changes.data(), count);
    const std::int32_t length = end - start;
    // A piece that ends before the block does runs the changes inside it; those at its end or
    // later (a list out of order) take effect where it ends, before the next piece. In the last
    // piece, changes past the block take effect at its last frame.
    std::size_t inside = count;
    // For a piece of 200 frames with changes at 50, 200 and 260, the scan stops at the second:
    // inside is 1, and the other two go to the call with length 0.
    if (end < frames) {
        inside = 0;
        while (inside < count && changes[inside].offset < length) ++inside;
    }
    // Without buffers the pointers stay null, so that no offset is added to a null pointer.
    const bool buffers = in[0] && in[1] && out[0] && out[1];
    const float* pieceIn[2] = {buffers ? in[0] + start : nullptr,
                               buffers ? in[1] + start : nullptr};
    float* pieceOut[2] = {buffers ? out[0] + start : nullptr, buffers ? out[1] + start : nullptr};
    // A result of zero or more is taken to mean that one of the changes selected a program.
    bool selected =
        processWithChanges(flanger, time, pieceIn, pieceOut, length, changes.data(), inside) >= 0;
    // A length of 0 applies the remaining changes without running any audio, so the next piece
    // starts with them in force.
    if (inside < count)
        selected |= processWithChanges(flanger, time, pieceIn, pieceOut, 0, changes.data() + inside,
                                       count - inside) >= 0;
    return selected;
}

// Reports what the host's events changed, then clears both flags so that the next block or flush
// starts afresh. The time is the one put on the output events.
void ClapFlanger::afterChanges(const clap_output_events_t* out, std::uint32_t time,
                               bool mainThread) noexcept {
    if (programChanged) {
        // The program set all eight values: the host hears each, and rescans them on its main
        // thread (at once from there, else through on_main_thread).
        if (out && out->try_push) {
            for (std::uint32_t id = 0; id < static_cast<std::uint32_t>(kNumParams); ++id) {
                clap_event_param_value_t e{};
                e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                e.param_id = id;
                // In CLAP, -1 leaves note, port, channel and key open: the value belongs to the
                // whole plug-in.
                e.note_id = -1;
                e.port_index = e.channel = e.key = -1;
                e.value = flanger.parameter(static_cast<int>(id));
                // The result is not needed: if the host's list is full, the rescan that follows
                // makes it read the values anyway.
                out->try_push(out, &e.header);
            }
        }
        if (mainThread) {
            rescanValues(CLAP_PARAM_RESCAN_VALUES);
        } else {
            // Set before the callback is requested, so that onMainThread() finds it. CLAP allows a
            // rescan on the main thread only.
            rescanPending.store(true, std::memory_order_relaxed);
            if (host && host->request_callback) host->request_callback(host);
        }
    }
    // The knobs follow the host at the panel's next refresh, without sending anything back.
    if (parametersChanged) session.update();
    programChanged = false;
    parametersChanged = false;
}

// The reading end of the ring. It alone moves the head, as queueEdit() alone moves the tail, which
// lets the two run on different threads without a lock.
void ClapFlanger::sendEdits(const clap_output_events_t* out) noexcept {
    if (!out || !out->try_push) return;
    std::uint32_t head = editHead.load(std::memory_order_relaxed);
    // Pairs with the release in queueEdit(): an edit counted by this tail has been written in
    // full.
    const std::uint32_t tail = editTail.load(std::memory_order_acquire);
    for (; head != tail; ++head) {
        const Edit& edit = edits[head % kEditCapacity];
        bool sent;
        if (edit.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t e{};
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            e.param_id = edit.id;
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = edit.value;
            sent = out->try_push(out, &e.header);
        } else {
            // The edit's type goes straight into the header, so one branch serves both the
            // beginning and the end of a gesture.
            clap_event_param_gesture_t e{};
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, edit.type, 0};
            e.param_id = edit.id;
            sent = out->try_push(out, &e.header);
        }
        if (!sent) break;  // the host's list is full: the rest goes with the next block
    }
    // Frees the slots only now that they have been copied out. An edit the host refused stays at
    // the head and is the first to be tried next time, which keeps the order.
    editHead.store(head, std::memory_order_release);
}

// ---- The panel's edits ---------------------------------------------------------------------

void ClapFlanger::queueEdit(std::uint16_t type, std::uint32_t id, double value) noexcept {
    const std::uint32_t tail = editTail.load(std::memory_order_relaxed);
    // The counters run on without being reduced, and their unsigned difference is the number of
    // waiting edits: tail 5 and head 2 mean three. A new edit is dropped when the ring is full,
    // since overwriting a slot could disturb one being read.
    if (tail - editHead.load(std::memory_order_acquire) >= kEditCapacity) return;  // full
    // The slot is filled before the tail moves; the release store then publishes it to
    // sendEdits().
    edits[tail % kEditCapacity] = {type, id, value};
    editTail.store(tail + 1, std::memory_order_release);
    // While processing, the next block sends it; otherwise the host is asked for a flush.
    if (!processing.load(std::memory_order_relaxed) && hostParams) hostParams->request_flush(host);
}

void ClapFlanger::editorSetParameterAutomated(int index, float value) {
    expectMainThread();
    if (!core().setParameter(index, value)) return;
    // Sends the value read back from the core rather than the argument, so that the host records
    // what is really in force. When the core turns the change down, nothing is queued.
    queueEdit(CLAP_EVENT_PARAM_VALUE, static_cast<std::uint32_t>(index), core().parameter(index));
    session.update();
}

// Gestures share the ring with the values, so the host receives begin, values and end in the order
// they happened. The range check comes before the cast, which would turn -1 into a huge id.
void ClapFlanger::editorBeginGesture(int index) {
    if (index >= 0 && index < kNumParams)
        queueEdit(CLAP_EVENT_PARAM_GESTURE_BEGIN, static_cast<std::uint32_t>(index), 0.0);
}

void ClapFlanger::editorEndGesture(int index) {
    if (index >= 0 && index < kNumParams)
        queueEdit(CLAP_EVENT_PARAM_GESTURE_END, static_cast<std::uint32_t>(index), 0.0);
}

// ---- Parameters ----------------------------------------------------------------------------

bool ClapFlanger::paramInfo(std::uint32_t index, clap_param_info_t* info) const noexcept {
    if (!info || index >= kParamCount) return false;
    *info = clap_param_info_t{};
    // Index and id are the same number, and the program has the highest id. Hosts store ids in
    // automation and projects, so renumbering them would break saved work.
    info->id = index;
    info->cookie = nullptr;
    info->min_value = 0.0;
    if (index == kProgramParamId) {
        // The program travels as a whole number from 0 to kNumPrograms - 1, unlike the other
        // parameters, which run from 0 to 1.
        info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE;
        copyText(info->name, sizeof info->name, "Program");
        info->max_value = kNumPrograms - 1;
        info->default_value = 0.0;
        return true;
    }
    const ParameterInfo& p = kParameters[index];
    // Stepped over the range 0 to 1 leaves a switch just its two end values.
    info->flags =
        CLAP_PARAM_IS_AUTOMATABLE | (p.isSwitch ? std::uint32_t{CLAP_PARAM_IS_STEPPED} : 0u);
    copyText(info->name, sizeof info->name, p.name);
    info->max_value = 1.0;
    // The default comes from the first factory preset and does not follow the program now
    // selected.
    info->default_value = factoryPresets[0].values[index];
    return true;
}

bool ClapFlanger::paramValue(clap_id id, double* value) const noexcept {
    if (!value || id > kProgramParamId) return false;
    *value = id == kProgramParamId ? core().currentProgram()
                                   : static_cast<double>(core().parameter(static_cast<int>(id)));
    return true;
}

bool ClapFlanger::valueToText(clap_id id, double value, char* display, std::uint32_t size) const {
    if (!display || size == 0 || id > kProgramParamId) return false;
    if (id == kProgramParamId) {
        // A negative result marks a value that names no program; the host then gets no text.
        const int program = programFromValue(value);
        if (program < 0) return false;
        char name[kProgramNameCapacity];
        core().program(program).copyName(name);
        copyText(display, size, name);
        return true;
    }
    // The VST 2 display text for this value with the others as they are, then the label; a
    // synced Rate names the note it runs at, at the tempo last followed.
    ShortText text = core().displayTextAt(static_cast<int>(id), static_cast<float>(value));
    // The space only separates: without a value text the label stands alone.
    if (!text.empty()) text.append(' ');
    text.append(kParameterLabel);
    copyText(display, size, text.c_str());
    return true;
}

bool ClapFlanger::textToValue(clap_id id, const char* display, double* value) const {
    if (!display || !value || id > kProgramParamId) return false;
    if (id == kProgramParamId) {
        const int program = core().programFromText(display);
        if (program < 0) return false;
        *value = program;
        return true;
    }
    // The core reads the value texts; value_to_text adds the label, which may come back too.
    const int index = static_cast<int>(id);
    // The text is tried as it stands first, and only if the core cannot read it is the label
    // looked for and removed.
    std::optional<TextValue> found = core().valueFromText(index, display);
    if (!found) {
        std::string text(display);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        const std::string label = kParameterLabel;
        // The length is compared first because the subtraction in the next condition would wrap
        // round for a text shorter than the label.
        if (text.size() < label.size() ||
            text.compare(text.size() - label.size(), label.size(), label) != 0)
            return false;
        text.erase(text.size() - label.size());
        // The text may still end in the space that valueToText() puts before the label; it is
        // passed on that way.
        found = core().valueFromText(index, text.c_str());
        if (!found) return false;
    }
    *value = found->value;
    return true;
}

void ClapFlanger::flush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept {
    // CLAP calls flush on the audio thread while the plug-in is active and on the main thread
    // otherwise, so the active flag tells which one this is.
    const bool onAudioThread = active.load(std::memory_order_relaxed);
    if (onAudioThread)
        expectAudioThread();
    else
        expectMainThread();
    sendEdits(out);
    const std::uint32_t n = in && in->size && in->get ? in->size(in) : 0;
    // A flush has no frames, so event times are ignored and the changes apply in list order.
    for (std::uint32_t i = 0; i < n; ++i) {
        const clap_event_header_t* h = in->get(in, i);
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE ||
            h->size < sizeof(clap_event_param_value_t))
            continue;
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(h);
        // A change that is not applied sets no flag, and so causes neither a refresh nor a report.
        if (applyChange(flanger, e->param_id, e->value)) {
            parametersChanged = true;
            if (e->param_id == kProgramParamId) programChanged = true;
        }
    }
    // On the main thread the rescan can happen at once; on the audio thread it has to wait for
    // onMainThread().
    afterChanges(out, 0, !onAudioThread);
}

// ---- State ---------------------------------------------------------------------------------

bool ClapFlanger::save(const clap_ostream_t* stream) const noexcept {
    expectMainThread();
    if (!stream || !stream->write) return false;
    // Building the chunk allocates memory and may throw; the host must see that as a failed save.
    try {
        const std::vector<std::uint8_t> chunk = core().saveState();
        std::size_t done = 0;
        // A stream may take fewer bytes than offered. If it takes 128 of 300, the next call offers
        // the 172 from byte 128 on.
        while (done < chunk.size()) {
            const std::int64_t n = stream->write(stream, chunk.data() + done, chunk.size() - done);
            // Zero has to count as failure, or a stream that takes nothing would keep the loop
            // running for good. A count above what was offered would push done past the end.
            if (n <= 0 || static_cast<std::uint64_t>(n) > chunk.size() - done) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Reads exactly `size` bytes, over as many short reads as the stream gives.
bool readExactly(const clap_istream_t* stream, std::uint8_t* data, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t n = stream->read(stream, data + done, size - done);
        // The stream's end before size bytes is a failure, so a state cut short is not taken for a
        // whole one. A count above the request would make the next size - done wrap round.
        if (n <= 0 || static_cast<std::uint64_t>(n) > size - done) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ClapFlanger::load(const clap_istream_t* stream) noexcept {
    expectMainThread();
    if (!stream || !stream->read) return false;
    try {
        // The core pulls the bytes through this reader, so it decides how much to ask for at a
        // time.
        const auto read = [stream](std::uint8_t* data, std::size_t size) {
            return readExactly(stream, data, size);
        };
        if (core().loadStateFrom(read) != StateError::none) return false;
    } catch (...) {
        return false;
    }
    session.update();
    // Reached only after a successful load. Program texts come from the core's own programs, so
    // the host is told to reread texts as well as values.
    rescanValues(CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    return true;
}

// Rounds up to whole frames, so that the tail is not reported short: 2.5 seconds at 44,100 Hz are
// 110,250 frames.
std::uint32_t ClapFlanger::tail() const noexcept {
    const double frames = std::ceil(core().tailSeconds() * sampleRate);
    // Written as a negated comparison so that NaN ends up here along with infinity and oversized
    // numbers; casting any of them would be undefined. CLAP reads the largest value as an endless
    // tail.
    if (!(frames < static_cast<double>(std::numeric_limits<std::uint32_t>::max())))
        return std::numeric_limits<std::uint32_t>::max();
    return frames > 0 ? static_cast<std::uint32_t>(frames) : 0;
}

// ---- Extension tables ----------------------------------------------------------------------

const clap_plugin_audio_ports_t ClapFlanger::kAudioPorts = {
    [](const clap_plugin_t* p, bool) -> std::uint32_t { return from(p) ? 1 : 0; },
    [](const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
        if (!from(p) || index != 0 || !info) return false;
        *info = clap_audio_port_info_t{};
        info->id = 0;
        copyText(info->name, sizeof info->name, isInput ? "Input" : "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // Pairing the ports lets the host pass the same buffers as input and output, so the
        // processing must cope with writing over what it reads.
        info->in_place_pair = 0;  // the port of the same id on the other side
        return true;
    },
};

const clap_plugin_params_t ClapFlanger::kParams = {
    [](const clap_plugin_t* p) -> std::uint32_t { return from(p) ? kParamCount : 0; },
    [](const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) {
        const ClapFlanger* self = from(p);
        return self && self->paramInfo(index, info);
    },
    [](const clap_plugin_t* p, clap_id id, double* value) {
        const ClapFlanger* self = from(p);
        return self && self->paramValue(id, value);
    },
    [](const clap_plugin_t* p, clap_id id, double value, char* display, std::uint32_t size) {
        const ClapFlanger* self = from(p);
        // The text functions can throw, for instance when a string allocates, and the exception
        // has to stop before it reaches the host's C code.
        try {
            return self && self->valueToText(id, value, display, size);
        } catch (...) {
            return false;
        }
    },
    [](const clap_plugin_t* p, clap_id id, const char* display, double* value) {
        const ClapFlanger* self = from(p);
        try {
            return self && self->textToValue(id, display, value);
        } catch (...) {
            return false;
        }
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
        if (ClapFlanger* self = from(p)) self->flush(in, out);
    },
};

// No try is needed in these two: save() and load() catch exceptions themselves.
const clap_plugin_state_t ClapFlanger::kState = {
    [](const clap_plugin_t* p, const clap_ostream_t* stream) {
        const ClapFlanger* self = from(p);
        return self && self->save(stream);
    },
    [](const clap_plugin_t* p, const clap_istream_t* stream) {
        ClapFlanger* self = from(p);
        return self && self->load(stream);
    },
};

// Zero tells the host that it has no delay to compensate for; the value depends on neither the
// parameters nor the rate.
const clap_plugin_latency_t ClapFlanger::kLatency = {
    [](const clap_plugin_t*) -> std::uint32_t { return 0; },
};

const clap_plugin_tail_t ClapFlanger::kTail = {
    [](const clap_plugin_t* p) -> std::uint32_t {
        const ClapFlanger* self = from(p);
        return self ? self->tail() : 0;
    },
};

}  // namespace veltrim::clap

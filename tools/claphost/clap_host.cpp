// SPDX-License-Identifier: MIT
// The CLAP test host: loading, the host record and its extensions, event lists and streams.
#include "tools/claphost/clap_host.h"

#include <dlfcn.h>
#include <elf.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace veltrim::claphost {
namespace {

// Whether the calling thread is inside a call the host makes on its audio thread.
thread_local bool tInAudioCall = false;

// Marks the current thread as being on the audio thread for as long as the object lives. The tests
// may run everything on one real thread, so this flag, not the thread ID alone, decides what the
// thread-check callbacks answer.
class AudioCall {
  public:
    AudioCall() : previous(tInAudioCall) { tInAudioCall = true; }
    // Puts back the earlier value instead of false, so when one scope nests in another, the end of
    // the inner one leaves the outer one still marked as audio.
    ~AudioCall() { tInAudioCall = previous; }

  private:
    bool previous;
};

// Copies the record out instead of casting a pointer into the file, because an offset taken from
// the file need not be aligned for T. T has to be a plain record that can be filled by memcpy.
template <typename T>
bool readAt(const std::vector<char>& file, std::size_t offset, T& out) {
    // The first test keeps the subtraction from wrapping. In a 100-byte file, offset 90 leaves 10
    // bytes, so a 64-byte header is refused; offset 120 is refused before anything is subtracted.
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

}  // namespace

// ---- Library -------------------------------------------------------------------------------

ClapLibrary::ClapLibrary(void* handle, const clap_plugin_entry_t* entry)
    : handle(handle), entryPoint(entry) {}

// Opens the library, checks its entry and initializes it, in that order. Each failure returns null
// after undoing what was done so far, and fills the message only if the caller passed a place for
// it.
std::unique_ptr<ClapLibrary> ClapLibrary::load(const std::string& path, std::string* error) {
    // Drops any earlier loader message, so that the text read after a failed dlopen belongs to
    // this call.
    dlerror();
    // Kept loaded after dlclose, as hosts do with libraries that keep process-wide state
    // (fontconfig, cairo).
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        if (error) *error = dlerror();
        return nullptr;
    }
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    // All three functions are checked here because the destructor and factory() call them later
    // without a test.
    if (!entry || !entry->init || !entry->deinit || !entry->get_factory) {
        if (error) *error = path + " has no usable clap_entry";
        dlclose(handle);
        return nullptr;
    }
    // A refused init is not paired with deinit; only the handle is released. After a successful
    // init, the returned object owes the deinit and pays it in its destructor.
    if (!entry->init(path.c_str())) {
        if (error) *error = "clap_entry.init refused " + path;
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<ClapLibrary>(new ClapLibrary(handle, entry));
}

// For an entry that is part of the running program: there is no handle, and the null tells the
// destructor to skip dlclose. The entry is kept by address, so it must outlive the returned
// object.
std::unique_ptr<ClapLibrary> ClapLibrary::linked(const clap_plugin_entry_t& entry,
                                                 const char* path) {
    if (!entry.init(path)) return nullptr;
    return std::unique_ptr<ClapLibrary>(new ClapLibrary(nullptr, &entry));
}

ClapLibrary::~ClapLibrary() {
    // Plug-ins made by this library's factory must be destroyed before this point, and deinit has
    // to run while the handle is still held.
    entryPoint->deinit();
    if (handle) dlclose(handle);
}

// Null when the library offers no plug-in factory; ClapHost then ends up without a plug-in.
const clap_plugin_factory_t* ClapLibrary::factory() const {
    return static_cast<const clap_plugin_factory_t*>(
        entryPoint->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// Reads the names from the ELF file itself without loading it, so no code of the library runs. A
// file that can't be read, isn't ELF or has a cut-off section table gives an empty list; damage
// found later ends only the section being read and keeps the names found so far.
std::vector<std::string> ClapLibrary::exportedSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    Elf64_Ehdr header;
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    // The stride comes from the header's own entry size, as ELF lets it differ from the size of
    // the struct read here.
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!readAt(file, header.e_shoff + i * header.e_shentsize, sections[i])) return names;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size()) continue;
        // For a dynamic symbol table, sh_link is the index of the string table that holds its
        // names, which is why it was bounds-checked above.
        const Elf64_Shdr& strings = sections[section.sh_link];
        const std::size_t count = section.sh_size / sizeof(Elf64_Sym);
        // Starts at 1 because entry 0 of an ELF symbol table is a reserved null symbol.
        for (std::size_t i = 1; i < count; ++i) {
            Elf64_Sym symbol;
            if (!readAt(file, section.sh_offset + i * sizeof(Elf64_Sym), symbol)) break;
            if (symbol.st_shndx == SHN_UNDEF) continue;  // imported
            const std::size_t at = strings.sh_offset + symbol.st_name;
            if (at >= file.size()) break;
            // The length is capped at the end of the file, so a last name without a terminator
            // can't lead the read past the buffer.
            names.emplace_back(file.data() + at, strnlen(file.data() + at, file.size() - at));
        }
    }
    return names;
}

std::string clapPathFromEnvironment(const std::string& fallback) {
    const char* path = std::getenv("VELTRIM_CLAP_PLUGIN");
    // A variable that is set but empty counts as unset and gives the fallback.
    return path && *path ? path : fallback;
}

// ---- Events --------------------------------------------------------------------------------

clap_event_transport_t transportAt(double tempo, double beats, bool playing) {
    clap_event_transport_t t{};
    t.header = {sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
              (playing ? std::uint32_t{CLAP_TRANSPORT_IS_PLAYING} : 0u);
    // CLAP counts beats in fixed point with 31 fractional bits: 1.5 beats becomes 1.5 * 2^31 =
    // 3221225472.
    t.song_pos_beats =
        static_cast<clap_beattime>(beats * static_cast<double>(CLAP_BEATTIME_FACTOR));
    t.tempo = tempo;
    t.tsig_num = 4;
    t.tsig_denom = 4;
    return t;
}

void InputEvents::clear() {
    storage.clear();
}

void InputEvents::addRaw(const void* bytes, std::size_t size) {
    // Words of 64 bits give each event the alignment its doubles and 64-bit fields need. The size
    // is rounded up and one zeroed spare word added: 40 bytes take 5 + 1 = 6 words. Each event has
    // its own allocation, so its address stays the same when the list grows.
    std::unique_ptr<std::uint64_t[]> cell(new std::uint64_t[(size + 7) / 8 + 1]());
    std::memcpy(cell.get(), bytes, size);
    storage.push_back(std::move(cell));
}

// Replaces the whole list and keeps the given order. Nothing is sorted, so a test that wants
// CLAP's order by time has to pass the events that way.
void InputEvents::set(const std::vector<Event>& events) {
    clear();
    for (const Event& e : events) {
        if (e.type == CLAP_EVENT_TRANSPORT) {
            // Without a transport of its own the event gets 120 BPM at beat 0. Time and space are
            // taken from the Event even when a transport was given, so the values in its header
            // are overwritten.
            clap_event_transport_t t = e.transport.value_or(transportAt(120.0, 0.0));
            t.header.time = e.time;
            t.header.space_id = e.space;
            addRaw(&t, sizeof t);
        } else if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                   e.type == CLAP_EVENT_PARAM_GESTURE_END) {
            clap_event_param_gesture_t g{};
            g.header = {sizeof g, e.time, e.space, e.type, 0};
            g.param_id = e.id;
            addRaw(&g, sizeof g);
        } else {
            // Values, modulations and every other type as a value-sized event.
            clap_event_param_value_t v{};
            v.header = {sizeof v, e.time, e.space, e.type, 0};
            v.param_id = e.id;
            // In CLAP, -1 is the wildcard for note, port, channel and key, so the value addresses
            // the parameter as a whole and no single voice.
            v.note_id = -1;
            v.port_index = v.channel = v.key = -1;
            v.value = e.value;
            addRaw(&v, sizeof v);
        }
    }
}

std::uint32_t InputEvents::size(const clap_input_events_t* list) {
    return static_cast<std::uint32_t>(static_cast<const InputEvents*>(list->ctx)->storage.size());
}

// The pointer leads into this list's own storage and is good until the next clear() or set(). An
// index past the end gives null.
const clap_event_header_t* InputEvents::get(const clap_input_events_t* list, std::uint32_t index) {
    const auto* self = static_cast<const InputEvents*>(list->ctx);
    if (index >= self->storage.size()) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(self->storage[index].get());
}

// Translates a plug-in's event into an Event, so nothing points into the plug-in's memory
// afterwards. With a capacity of 2, the third push returns false and raises the refused count,
// which lets a test play a full queue.
bool OutputEvents::tryPush(const clap_output_events_t* list, const clap_event_header_t* event) {
    auto* self = static_cast<OutputEvents*>(list->ctx);
    if (!event || self->events.size() >= self->capacity) {
        ++self->refused;
        return false;
    }
    Event e;
    e.type = event->type;
    e.time = event->time;
    e.space = event->space_id;
    // The size must match exactly before the cast, since the type alone doesn't prove that the
    // fields behind the header are there.
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size == sizeof(clap_event_param_value_t)) {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(event);
        e.id = v->param_id;
        e.value = v->value;
    } else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               event->size == sizeof(clap_event_param_gesture_t)) {
        e.id = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
    } else {
        // Other types, and known types of another size, are counted together with the pushes
        // refused for lack of room.
        ++self->refused;
        return false;
    }
    self->events.push_back(e);
    return true;
}

// ---- Streams -------------------------------------------------------------------------------

std::int64_t MemoryOutput::write(const clap_ostream_t* stream, const void* buffer,
                                 std::uint64_t size) {
    auto* self = static_cast<MemoryOutput*>(stream->ctx);
    // Once the limit is reached each write fails. This test also keeps the subtraction below from
    // wrapping.
    if (self->bytes.size() >= self->failAfter) return -1;
    // Takes the least of the request, the step and the room left, so a plug-in has to cope with
    // short writes. With a limit of 10, 8 bytes held and a step of 16, a 6-byte write stores 2 and
    // the next returns -1.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
        {size, std::uint64_t{self->step}, std::uint64_t{self->failAfter - self->bytes.size()}}));
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    self->bytes.insert(self->bytes.end(), p, p + n);
    return static_cast<std::int64_t>(n);
}

std::int64_t MemoryInput::read(const clap_istream_t* stream, void* buffer, std::uint64_t size) {
    auto* self = static_cast<MemoryInput*>(stream->ctx);
    const std::size_t left = self->bytes.size() - self->position;
    // The end is reported as 0, the normal end of a CLAP stream, or as -1 if the test wants a read
    // error there.
    if (left == 0) return self->errorAtEnd ? -1 : 0;
    // With 10 bytes and a step of 4, large reads return 4, 4 and 2, so a loader that expects
    // everything at once fails the test.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({size, std::uint64_t{left}, std::uint64_t{self->step}}));
    std::memcpy(buffer, self->bytes.data() + self->position, n);
    self->position += n;
    return static_cast<std::int64_t>(n);
}

// ---- Buffers -------------------------------------------------------------------------------

StereoBlock::StereoBlock(std::uint32_t frames, bool inPlace)
    : inL(frames), inR(frames), outL(frames), outR(frames) {
    // These pointers lead into the block's own vectors, so the vectors must not be resized
    // afterwards. In place, the outputs share the input memory: the result appears in inL and inR,
    // while outL and outR stay untouched.
    inputs[0] = inL.data();
    inputs[1] = inR.data();
    outputs[0] = inPlace ? inL.data() : outL.data();
    outputs[1] = inPlace ? inR.data() : outR.data();
    input.data32 = inputs;
    input.channel_count = 2;
    output.data32 = outputs;
    output.channel_count = 2;
}

// ---- Host ----------------------------------------------------------------------------------

const ClapHost& ClapHost::of(const clap_host_t* host) {
    return *static_cast<const ClapHost*>(host->host_data);
}

ClapHost& ClapHost::ofMutable(const clap_host_t* host) {
    return *static_cast<ClapHost*>(host->host_data);
}

// The constructing thread becomes the main thread for the thread check. Every table is filled
// before create_plugin, because the plug-in may call back into the host while it is being created
// or initialized.
ClapHost::ClapHost(const ClapLibrary& library, HostOffer offer, const char* pluginId,
                   bool initialise)
    : offer(offer), mainThread(std::this_thread::get_id()) {
    host.clap_version = CLAP_VERSION;
    // The callbacks find their way back through this address, so the object must stay where it is
    // while the plug-in lives.
    host.host_data = this;
    host.name = "Veltrim CLAP test host";
    host.vendor = "Quellmar Audio";
    host.url = "https://quellmar.audio";
    host.version = "1";
    host.get_extension = getExtension;
    // Restart and process requests are only counted; acting on them is left to the test.
    host.request_restart = [](const clap_host_t* h) { ++ofMutable(h).restartRequests; };
    host.request_process = [](const clap_host_t* h) { ++ofMutable(h).processRequests; };
    host.request_callback = [](const clap_host_t* h) {
        ClapHost& self = ofMutable(h);
        ++self.callbackRequests;
        // A flag and not a queue: several requests before the next runCallback() lead to a single
        // on_main_thread call.
        self.callbackPending = true;
    };

    hostParams.rescan = [](const clap_host_t* h, clap_param_rescan_flags flags) {
        ofMutable(h).rescans.push_back(flags);
    };
    hostParams.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    hostParams.request_flush = [](const clap_host_t* h) { ++ofMutable(h).flushRequests; };
    hostThreads.is_main_thread = [](const clap_host_t* h) {
        ClapHost& self = ofMutable(h);
        ++self.threadCheckCalls;
        // Inside an AudioCall even the constructing thread is not the main thread, so the two
        // checks never both say yes. Another thread outside an AudioCall gets no from both.
        return std::this_thread::get_id() == self.mainThread && !tInAudioCall;
    };
    hostThreads.is_audio_thread = [](const clap_host_t* h) {
        ++ofMutable(h).threadCheckCalls;
        return tInAudioCall;
    };
    hostTimer.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
        ClapHost& self = ofMutable(h);
        // A refusal leaves *id unwritten. Granted IDs count upwards and are not used again after a
        // timer is removed.
        if (!id || !self.offer.acceptRegistrations) return false;
        *id = self.nextTimer++;
        self.timers[*id] = period;
        return true;
    };
    hostTimer.unregister_timer = [](const clap_host_t* h, clap_id id) {
        return ofMutable(h).timers.erase(id) == 1;
    };
    hostFd.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        ClapHost& self = ofMutable(h);
        // A descriptor can be registered once; changing its flags goes through modify_fd, which in
        // turn refuses one that isn't registered.
        if (fd < 0 || self.fds.count(fd) || !self.offer.acceptRegistrations) return false;
        self.fds[fd] = flags;
        return true;
    };
    hostFd.modify_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
        ClapHost& self = ofMutable(h);
        if (!self.fds.count(fd)) return false;
        self.fds[fd] = flags;
        return true;
    };
    hostFd.unregister_fd = [](const clap_host_t* h, int fd) {
        return ofMutable(h).fds.erase(fd) == 1;
    };
    hostState.mark_dirty = [](const clap_host_t* h) { ++ofMutable(h).markDirty; };
    hostLatency.changed = [](const clap_host_t*) {};
    hostTail.changed = [](const clap_host_t*) {};
    hostGui.resize_hints_changed = [](const clap_host_t*) {};
    hostGui.request_resize = [](const clap_host_t* h, std::uint32_t width, std::uint32_t height) {
        // The size is recorded and granted, but nothing is resized here; the test reads the list
        // and decides.
        ofMutable(h).resizeRequests.emplace_back(width, height);
        return true;
    };
    hostGui.request_show = [](const clap_host_t*) { return false; };
    hostGui.request_hide = [](const clap_host_t*) { return false; };
    hostGui.closed = [](const clap_host_t*, bool) {};

    const clap_plugin_factory_t* factory = library.factory();
    // Leaves the plug-in pointer null, which the methods below check for: activate() then returns
    // false and process() returns CLAP_PROCESS_ERROR.
    if (!factory) return;
    plugin = factory->create_plugin(factory, &host, pluginId);
    if (plugin && initialise) initialised = plugin->init(plugin);
}

ClapHost::~ClapHost() {
    destroy();
}

// Can be called more than once, as the pointer is cleared after the first time. Without
// deactivateFirst, an active plug-in is destroyed as it is.
void ClapHost::destroy(bool deactivateFirst) {
    if (!plugin) return;
    if (active && deactivateFirst) deactivate();
    plugin->destroy(plugin);
    plugin = nullptr;
}

const void* ClapHost::getExtension(const clap_host_t* h, const char* id) {
    ClapHost& self = ofMutable(h);
    if (!id) return nullptr;
    // Logged before the lookup, so the list also holds IDs the host doesn't know or was told not
    // to offer. The plug-in gets null in both cases.
    self.extensionQueries.emplace_back(id);
    const struct {
        const char* id;
        bool offered;
        const void* table;
    } extensions[] = {
        {CLAP_EXT_PARAMS, self.offer.params, &self.hostParams},
        {CLAP_EXT_THREAD_CHECK, self.offer.threadCheck, &self.hostThreads},
        {CLAP_EXT_TIMER_SUPPORT, self.offer.timer, &self.hostTimer},
        {CLAP_EXT_POSIX_FD_SUPPORT, self.offer.fd, &self.hostFd},
        {CLAP_EXT_STATE, self.offer.state, &self.hostState},
        {CLAP_EXT_LATENCY, self.offer.latency, &self.hostLatency},
        {CLAP_EXT_TAIL, self.offer.tail, &self.hostTail},
        {CLAP_EXT_GUI, self.offer.gui, &self.hostGui},
    };
    for (const auto& e : extensions)
        if (std::strcmp(id, e.id) == 0) return e.offered ? e.table : nullptr;
    return nullptr;
}

bool ClapHost::activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames) {
    if (!plugin) return false;
    const bool ok = plugin->activate(plugin, rate, minFrames, maxFrames);
    // A failed second activation does not clear the flag, since the first is still in force.
    // destroy() and the flushes depend on it.
    active = active || ok;
    return ok;
}

void ClapHost::deactivate() {
    if (!plugin) return;
    plugin->deactivate(plugin);
    active = false;
}

bool ClapHost::startProcessing() {
    // CLAP puts start_processing, stop_processing, reset and process on the audio thread, so each
    // of these calls is wrapped in this scope; activate() and deactivate() are not.
    AudioCall audio;
    return plugin && plugin->start_processing(plugin);
}

void ClapHost::stopProcessing() {
    AudioCall audio;
    if (plugin) plugin->stop_processing(plugin);
}

void ClapHost::reset() {
    AudioCall audio;
    if (plugin) plugin->reset(plugin);
}

// Runs one block with one stereo port each way. A null transport is passed on as it is, and frames
// may be less than the block's length but not more.
clap_process_status ClapHost::process(StereoBlock& block, std::uint32_t frames,
                                      const std::vector<Event>& events,
                                      const clap_event_transport_t* transport) {
    InputEvents in(events);
    clap_process_t p{};
    // In CLAP, -1 says that no steady sample clock is available.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = &block.input;
    p.audio_outputs = &block.output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = in.list();
    // Emptied before each block, so that afterwards the list holds only what this call produced.
    out.events.clear();
    p.out_events = out.list();
    return processRaw(&p);
}

clap_process_status ClapHost::processRaw(const clap_process_t* process) {
    AudioCall audio;
    return plugin ? plugin->process(plugin, process) : CLAP_PROCESS_ERROR;
}

void ClapHost::flush(const std::vector<Event>& events) {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params) return;
    InputEvents in(events);
    out.events.clear();
    // CLAP wants flush on the audio thread while the plug-in is active and on the main thread
    // otherwise, so the scope is opened only in the first case.
    if (active) {
        AudioCall audio;
        params->flush(plugin, in.list(), out.list());
    } else {
        params->flush(plugin, in.list(), out.list());
    }
}

// Here out is the caller's list and hides the member of that name; the host's own output list is
// neither cleared nor filled unless the caller passes it.
void ClapHost::flushRaw(const clap_input_events_t* in, const clap_output_events_t* out) {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params) return;
    if (active) {
        AudioCall audio;
        params->flush(plugin, in, out);
    } else {
        params->flush(plugin, in, out);
    }
}

std::uint32_t ClapHost::paramCount() const {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    return params ? params->count(plugin) : 0;
}

std::optional<clap_param_info_t> ClapHost::paramInfo(std::uint32_t index) const {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    clap_param_info_t info{};
    if (!params || !params->get_info(plugin, index, &info)) return std::nullopt;
    return info;
}

std::optional<double> ClapHost::paramValue(clap_id id) const {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double value = 0;
    if (!params || !params->get_value(plugin, id, &value)) return std::nullopt;
    return value;
}

std::optional<std::string> ClapHost::valueText(clap_id id, double value, std::uint32_t size) const {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    // One byte more than the plug-in is told about, all filled with 0x7f, so bytes it leaves
    // unwritten show up in the text. With size 4, an unterminated "abcd" still ends at the byte
    // set below.
    std::vector<char> text(size + 1, '\x7f');
    if (!params || !params->value_to_text(plugin, id, value, text.data(), size))
        return std::nullopt;
    text[size] = 0;
    return std::string(text.data());
}

std::optional<double> ClapHost::textValue(clap_id id, const std::string& text) const {
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double value = 0;
    if (!params || !params->text_to_value(plugin, id, text.c_str(), &value)) return std::nullopt;
    return value;
}

// A small step forces the plug-in to save in many short writes; the bytes should come out the same
// for any step.
std::optional<std::vector<std::uint8_t>> ClapHost::saveState(std::size_t step) const {
    const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    MemoryOutput output(step);
    if (!state || !state->save(plugin, output.stream())) return std::nullopt;
    return output.bytes;
}

bool ClapHost::loadState(const std::vector<std::uint8_t>& bytes, std::size_t step,
                         std::size_t* consumed) {
    const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    MemoryInput input(bytes, step);
    const bool ok = state && state->load(plugin, input.stream());
    // Written even when loading fails, so a test can see how far the plug-in read before it gave
    // up.
    if (consumed) *consumed = input.position;
    return ok;
}

bool ClapHost::runCallback() {
    // The flag is cleared before the call, so a request made from inside on_main_thread stays
    // pending for the next runCallback().
    if (!plugin || !callbackPending.exchange(false)) return false;
    plugin->on_main_thread(plugin);
    return true;
}

void ClapHost::runTimers() {
    const auto* timer = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    if (!timer) return;
    // A copy: the plug-in may register or unregister from inside on_timer.
    const std::map<clap_id, std::uint32_t> now = timers;
    // Calls each timer once and ignores its period, so tests need no waiting. A timer removed
    // during the pass is still called this time, and one added during it waits for the next pass.
    for (const auto& [id, period] : now) {
        ++timerCalls;
        timer->on_timer(plugin, id);
    }
}

int ClapHost::runFds() {
    const auto* fd = extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
    if (!fd) return 0;
    int ready = 0;
    const std::map<int, clap_posix_fd_flags_t> now = fds;
    for (const auto& [descriptor, flags] : now) {
        pollfd p{descriptor, 0, 0};
        if (flags & CLAP_POSIX_FD_READ) p.events |= POLLIN;
        if (flags & CLAP_POSIX_FD_WRITE) p.events |= POLLOUT;
        // The timeout of 0 makes this a check without waiting; descriptors with nothing to report
        // are skipped and not counted.
        if (poll(&p, 1, 0) <= 0) continue;
        clap_posix_fd_flags_t happened = 0;
        if (p.revents & POLLIN) happened |= CLAP_POSIX_FD_READ;
        if (p.revents & POLLOUT) happened |= CLAP_POSIX_FD_WRITE;
        // poll() reports errors and hang-ups without being asked, so the plug-in can receive the
        // error flag even if it registered only for reading.
        if (p.revents & (POLLERR | POLLHUP)) happened |= CLAP_POSIX_FD_ERROR;
        ++ready;
        ++fdCalls;
        fd->on_fd(plugin, descriptor, happened);
    }
    return ready;
}

}  // namespace veltrim::claphost

// SPDX-License-Identifier: MIT
#include "tools/vst3host/vst3_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace veltrim::vst3host {
namespace {

// Plays the host's side of VST 3 for a plug-in in the same process. Module::load() opens the
// library and fetches its factory, Instance::create() builds component, processor and controller
// from that factory, and start() must succeed before process() is called. The host objects are
// what the plug-in calls back into: streams for state, queues for parameter changes, a handler
// that records edits, and a frame that doubles as the run loop. That run loop has no thread of its
// own; handlers run only inside fireAll() or pump().
template <class I>
bool answers(const vst3::TUID iid) {
    return I::iid.matches(iid);
}

// queryInterface for a host object that is one interface I (and FUnknown).
template <class I, class Self>
vst3::tresult queryOne(Self* self, const vst3::TUID iid, void** obj) {
    // The common queryInterface contract: a null obj is an error, and an unknown interface clears
    // *obj, so the caller never keeps a stale pointer.
    if (!obj) return vst3::kInvalidArgument;
    if (answers<I>(iid) || answers<vst3::FUnknown>(iid)) {
        // The pointer handed out carries its own reference, which the caller has to release.
        self->addRef();
        *obj = static_cast<I*>(self);
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

}  // namespace

// --- Text --------------------------------------------------------------------------------------

std::string toUtf8(const char16_t* text, std::size_t capacity) {
    // Reading ends at a zero unit or at `capacity`, whichever comes first, so a fixed-size buffer
    // without a terminator is not overrun. A null pointer gives an empty string.
    std::string out;
    if (!text) return out;
    for (std::size_t i = 0; i < capacity && text[i]; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < capacity && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair, each half carrying ten bits. D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half has been used, so the loop must not read it again as a character of its
            // own.
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The lead byte tells how many continuation bytes follow and which of its own bits count.
// Well-formed UTF-8 is expected; continuation bytes are not checked.
std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::uint32_t c = byte;
        int extra = 0;
        if (byte >= 0xF0) {
            c = byte & 0x07;
            extra = 3;
        } else if (byte >= 0xE0) {
            c = byte & 0x0F;
            extra = 2;
        } else if (byte >= 0xC0) {
            c = byte & 0x1F;
            extra = 1;
        }
        ++i;
        // The second condition keeps a sequence cut off by the end of the text from being read
        // past it.
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        if (c >= 0x10000) {
            // Splits the code point into two ten-bit halves: 0x1F600 - 0x10000 = 0xF600, which
            // gives D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

void toString128(const std::string& text, vst3::String128 out) {
    const std::u16string wide = toUtf16(text);
    // A String128 has 128 units, so 127 remain for text beside the terminating zero. Longer text
    // is cut without notice.
    const std::size_t n = std::min<std::size_t>(wide.size(), 127);
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = 0;
}

// `id` must point to 16 bytes. Each snprintf writes two digits and a zero that the next one
// overwrites; the last zero lands in text[32].
std::string uidText(const std::uint8_t* id) {
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", id[i]);
    return text;
}

// --- The module --------------------------------------------------------------------------------

std::string bundleModulePath(const std::string& bundle) {
    // Follows the VST 3 bundle layout on Linux: "/x/Foo.vst3/" gives
    // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". Trailing slashes go first, as the name would
    // otherwise come out empty.
    std::string folder = bundle;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
    // name.
    std::string name = folder.substr(folder.find_last_of('/') + 1);
    const std::string suffix = ".vst3";
    // Strictly longer, so a folder called just ".vst3" keeps its name instead of losing all of it.
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return folder + "/Contents/x86_64-linux/" + name + ".so";
}

// A variable that is set but empty counts as not set.
std::string bundleFromEnvironment(const std::string& fallback) {
    const char* path = std::getenv("VELTRIM_VST3_BUNDLE");
    return path && *path ? std::string(path) : fallback;
}

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
    // A path ending in ".so" is loaded directly; anything else is taken for a bundle folder.
    const bool isFile = path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0;
    const std::string file = isFile ? path : bundleModulePath(path);
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return std::unique_ptr<Module>();
    };
    // Clears any older error, so that the message read below belongs to this dlopen.
    dlerror();
    // Kept mapped after dlclose, as hosts keep plug-ins (see tools/host).
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* message = dlerror();
        return fail(message ? message : "cannot load " + file);
    }
    // From here the Module owns the handle, so each early return unloads through its destructor.
    std::unique_ptr<Module> module(new Module);
    module->handle = handle;
    module->modulePath = file;
    auto entry = reinterpret_cast<vst3::ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
    module->exitProc = reinterpret_cast<vst3::ModuleExitProc>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<vst3::GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
    if (!entry || !module->exitProc || !getFactory)
        return fail(file + " lacks ModuleEntry, ModuleExit or GetPluginFactory");
    // ModuleEntry has to succeed before the factory is requested. When it refuses, exitProc is
    // cleared so that the destructor does not call ModuleExit for a module that never started.
    if (!entry(handle)) {
        module->exitProc = nullptr;
        return fail("ModuleEntry refused");
    }
    module->factoryPointer = getFactory();
    // The module has been entered by now, so on this failure the destructor does call ModuleExit.
    if (!module->factoryPointer) return fail("GetPluginFactory answered null");
    return module;
}

// Undoes load() in reverse: the factory is released while the module is still initialised, then
// ModuleExit runs, then the handle is closed. Instances made from the module must be destroyed
// before it.
Module::~Module() {
    if (factoryPointer) factoryPointer->release();
    if (exitProc) exitProc();
    if (handle) dlclose(handle);
}

// --- Host objects ------------------------------------------------------------------------------

vst3::tresult HostApplication::queryInterface(const vst3::TUID iid, void** obj) {
    return queryOne<vst3::IHostApplication>(this, iid, obj);
}

vst3::tresult HostApplication::getName(vst3::String128 name) {
    if (!name) return vst3::kInvalidArgument;
    toString128("Veltrim test host", name);
    return vst3::kResultOk;
}

// This host creates no objects for the plug-in, such as messages. The pointer is cleared, so a
// caller that ignores the result finds null.
vst3::tresult HostApplication::createInstance(vst3::TUID /*cid*/, vst3::TUID /*iid*/, void** obj) {
    if (obj) *obj = nullptr;
    return vst3::kNotImplemented;
}

vst3::tresult MemoryStream::queryInterface(const vst3::TUID iid, void** obj) {
    return queryOne<vst3::IBStream>(this, iid, obj);
}

// The end as a reader sees it. A non-negative truncateAt can only shorten the data: with 100
// bytes, 40 gives 40 and 500 gives 100. Writing ignores it.
std::int64_t MemoryStream::end() const {
    const auto size = static_cast<std::int64_t>(data.size());
    return truncateAt >= 0 ? std::min(truncateAt, size) : size;
}

vst3::tresult MemoryStream::read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) {
    // Counted before the arguments are checked, so refused calls are included.
    ++readCalls;
    if (numBytesRead) *numBytesRead = 0;
    if (!buffer || numBytes < 0) return vst3::kInvalidArgument;
    // The inner max covers a position that seek() has put beyond the end, where nothing is left to
    // read.
    std::int64_t n = std::min<std::int64_t>(numBytes, std::max<std::int64_t>(end() - position, 0));
    // Forces short reads on the plug-in. With 10 bytes left, a request for 32 and a readLimit of
    // 4, the call delivers 4.
    if (readLimit > 0) n = std::min<std::int64_t>(n, readLimit);
    if (n > 0) std::memcpy(buffer, data.data() + position, static_cast<std::size_t>(n));
    position += n;
    bytesRead += n;
    if (numBytesRead) *numBytesRead = static_cast<std::int32_t>(n);
    // A short read still counts as success, so the caller has to look at numBytesRead.
    // kResultFalse means that bytes were wanted and none were left.
    return n > 0 || numBytes == 0 ? vst3::kResultOk : vst3::kResultFalse;
}

vst3::tresult MemoryStream::write(void* buffer, std::int32_t numBytes,
                                  std::int32_t* numBytesWritten) {
    ++writeCalls;
    if (numBytesWritten) *numBytesWritten = 0;
    if (!buffer || numBytes < 0) return vst3::kInvalidArgument;
    const auto at = static_cast<std::size_t>(position);
    // Grows the data only as far as needed: 10 bytes, position 8 and a write of 4 give 12, with
    // the last two old bytes overwritten. A gap left by seeking past the end is filled with zeros.
    if (data.size() < at + static_cast<std::size_t>(numBytes)) data.resize(at + numBytes);
    std::memcpy(data.data() + at, buffer, static_cast<std::size_t>(numBytes));
    position += numBytes;
    if (numBytesWritten) *numBytesWritten = numBytes;
    return vst3::kResultOk;
}

// A position beyond the end is accepted, a negative one is refused. A refused seek leaves the
// position where it was. Seeking from the end respects truncateAt.
vst3::tresult MemoryStream::seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) {
    std::int64_t target = pos;
    if (mode == kIBSeekCur)
        target = position + pos;
    else if (mode == kIBSeekEnd)
        target = end() + pos;
    else if (mode != kIBSeekSet)
        return vst3::kInvalidArgument;
    if (target < 0) return vst3::kInvalidArgument;
    position = target;
    if (result) *result = position;
    return vst3::kResultOk;
}

vst3::tresult MemoryStream::tell(std::int64_t* pos) {
    if (!pos) return vst3::kInvalidArgument;
    *pos = position;
    return vst3::kResultOk;
}

vst3::tresult ParamValueQueue::queryInterface(const vst3::TUID iid, void** obj) {
    return queryOne<vst3::IParamValueQueue>(this, iid, obj);
}

vst3::tresult ParamValueQueue::getPoint(std::int32_t index, std::int32_t* sampleOffset,
                                        vst3::ParamValue* value) {
    // Both outputs are required, and nothing is written to either unless the whole call is valid.
    if (index < 0 || index >= getPointCount() || !sampleOffset || !value)
        return vst3::kInvalidArgument;
    *sampleOffset = points[static_cast<std::size_t>(index)].offset;
    *value = points[static_cast<std::size_t>(index)].value;
    return vst3::kResultOk;
}

vst3::tresult ParamValueQueue::addPoint(std::int32_t sampleOffset, vst3::ParamValue value,
                                        std::int32_t* index) {
    // Points stay in the order of the calls and are not sorted, so the caller must add them by
    // rising sample offset, as VST 3 expects.
    points.push_back({sampleOffset, value});
    if (index) *index = getPointCount() - 1;
    return vst3::kResultOk;
}

vst3::tresult ParameterChanges::queryInterface(const vst3::TUID iid, void** obj) {
    return queryOne<vst3::IParameterChanges>(this, iid, obj);
}

// The queue stays owned by this list, and no reference is added for the caller.
vst3::IParamValueQueue* ParameterChanges::getParameterData(std::int32_t index) {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return queues[static_cast<std::size_t>(index)].get();
}

// Keeps one queue per parameter: a known id gives back its existing queue and index, a new id is
// appended. This is the plug-in's way in; add() below does the same for host code.
vst3::IParamValueQueue* ParameterChanges::addParameterData(const vst3::ParamID* id,
                                                           std::int32_t* index) {
    if (!id) return nullptr;
    for (std::size_t i = 0; i < queues.size(); ++i) {
        if (queues[i]->id == *id) {
            if (index) *index = static_cast<std::int32_t>(i);
            return queues[i].get();
        }
    }
    ParamValueQueue& queue = addQueue(*id);
    if (index) *index = getParameterCount() - 1;
    return &queue;
}

void ParameterChanges::add(vst3::ParamID id, std::int32_t offset, double value) {
    for (auto& queue : queues) {
        if (queue->id == id) {
            queue->points.push_back({offset, value});
            return;
        }
    }
    addQueue(id).points.push_back({offset, value});
}

ParamValueQueue& ParameterChanges::addQueue(vst3::ParamID id) {
    // Queues are held by pointer, so references to them stay valid while the vector grows. There
    // is no check for a duplicate id here; both callers search first.
    queues.push_back(std::make_unique<ParamValueQueue>(id));
    return *queues.back();
}

vst3::tresult ComponentHandler::queryInterface(const vst3::TUID iid, void** obj) {
    return queryOne<vst3::IComponentHandler>(this, iid, obj);
}

// The lock lets edits arrive on one thread while events() reads on another. The calling thread's
// id is stored too, so that it can be checked where an edit came from.
void ComponentHandler::record(Kind kind, vst3::ParamID id, double value) {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.push_back({kind, id, value, std::this_thread::get_id()});
}

vst3::tresult ComponentHandler::beginEdit(vst3::ParamID id) {
    // Begin and end carry no value, so 0.0 only fills the field.
    record(Kind::begin, id, 0.0);
    return vst3::kResultOk;
}
vst3::tresult ComponentHandler::performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) {
    record(Kind::perform, id, valueNormalized);
    return vst3::kResultOk;
}
vst3::tresult ComponentHandler::endEdit(vst3::ParamID id) {
    record(Kind::end, id, 0.0);
    return vst3::kResultOk;
}
vst3::tresult ComponentHandler::restartComponent(std::int32_t flags) {
    // Restart concerns no single parameter, so the id is 0. The flags travel in the value field; a
    // double holds every 32-bit integer exactly.
    record(Kind::restart, 0, flags);
    return vst3::kResultOk;
}

// Returns a copy made under the lock, so the caller can walk through it while more events arrive.
std::vector<ComponentHandler::Event> ComponentHandler::events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

void ComponentHandler::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
}

vst3::tresult PlugFrame::queryInterface(const vst3::TUID iid, void** obj) {
    if (!obj) return vst3::kInvalidArgument;
    // queryOne() serves a single interface, and this object has two. FUnknown is answered through
    // IPlugFrame each time, so repeated queries give the same pointer.
    if (answers<vst3::IPlugFrame>(iid) || answers<vst3::FUnknown>(iid)) {
        addRef();
        *obj = static_cast<vst3::IPlugFrame*>(this);
        return vst3::kResultOk;
    }
    if (answers<vst3::IRunLoop>(iid)) {
        addRef();
        *obj = static_cast<vst3::IRunLoop*>(this);
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

vst3::tresult PlugFrame::resizeView(vst3::IPlugView* /*view*/, vst3::ViewRect* newSize) {
    if (!newSize) return vst3::kInvalidArgument;
    // The request is recorded and accepted, but the view is not called back; a caller that wants
    // the new size applied has to do that itself.
    resizes.push_back(*newSize);
    return vst3::kResultOk;
}

vst3::tresult PlugFrame::registerEventHandler(vst3::IEventHandler* handler, int fd) {
    // Shared by descriptors and timers, and raised even for a call that is refused below.
    ++registerCalls;
    if (!handler) return vst3::kInvalidArgument;
    fds.push_back({handler, fd});
    return vst3::kResultOk;
}

vst3::tresult PlugFrame::unregisterEventHandler(vst3::IEventHandler* handler) {
    ++unregisterCalls;
    const auto before = fds.size();
    // One handler may watch several descriptors; all its entries go at once. A handler that was
    // not registered gets kInvalidArgument.
    std::erase_if(fds, [&](const FdEntry& e) { return e.handler == handler; });
    return fds.size() != before ? vst3::kResultOk : vst3::kInvalidArgument;
}

vst3::tresult PlugFrame::registerTimer(vst3::ITimerHandler* handler,
                                       vst3::TimerInterval milliseconds) {
    ++registerCalls;
    if (!handler) return vst3::kInvalidArgument;
    // The first tick is due one full interval from now. The steady clock keeps changes to the
    // system time from moving it.
    timers.push_back({handler, milliseconds,
                      std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)});
    return vst3::kResultOk;
}

vst3::tresult PlugFrame::unregisterTimer(vst3::ITimerHandler* handler) {
    ++unregisterCalls;
    const auto before = timers.size();
    std::erase_if(timers, [&](const TimerEntry& e) { return e.handler == handler; });
    return timers.size() != before ? vst3::kResultOk : vst3::kInvalidArgument;
}

// Calls every handler once, whether or not its descriptor is readable or its timer due, and leaves
// the due times as they are.
void PlugFrame::fireAll() {
    // Copies: a handler may unregister itself.
    const auto fdCopy = fds;
    for (const FdEntry& e : fdCopy) e.handler->onFDIsSet(e.fd);
    // Taken after the descriptor handlers have run, so timers they added or removed are already
    // accounted for.
    const auto timerCopy = timers;
    for (const TimerEntry& t : timerCopy) t.handler->onTimer();
}

// Runs the loop for about the given time on the calling thread. A slow handler can make it last
// longer, since the clock is checked only between passes.
void PlugFrame::pump(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        // Built afresh on each pass, because handlers may have changed the registrations during
        // the last one.
        std::vector<pollfd> polled;
        for (const FdEntry& e : fds) polled.push_back({e.fd, POLLIN, 0});
        // The wait of at most 2 ms keeps timers from being held up by quiet descriptors. With
        // nothing registered it acts as a short sleep, so the loop does not spin.
        poll(polled.data(), polled.size(), 2);
        // Copies: a handler may unregister itself or others.
        const auto fdCopy = fds;
        // No handler runs between building `polled` and copying fds, so equal indexes mean the
        // same registration.
        for (std::size_t i = 0; i < polled.size() && i < fdCopy.size(); ++i)
            if (polled[i].revents & POLLIN) fdCopy[i].handler->onFDIsSet(fdCopy[i].fd);
        const auto now = Clock::now();
        // Due handlers are collected first and called afterwards, as a handler that registers or
        // unregisters a timer would invalidate the loop over timers.
        std::vector<vst3::ITimerHandler*> due;
        for (TimerEntry& t : timers) {
            if (now < t.due) continue;
            due.push_back(t.handler);
            // Counted from now, not from the missed time, so ticks are not made up: a 10 ms timer
            // held up for 35 ms fires once and is next due 10 ms later. The minimum of 1 keeps a
            // zero interval from being due without pause.
            t.due = now + std::chrono::milliseconds(std::max<std::uint64_t>(t.milliseconds, 1));
        }
        for (vst3::ITimerHandler* handler : due) {
            // An earlier handler in this pass may have unregistered this one, whose object may
            // then no longer exist.
            const bool still = std::any_of(timers.begin(), timers.end(), [&](const TimerEntry& t) {
                return t.handler == handler;
            });
            if (still) handler->onTimer();
        }
    }
}

// --- Instances and blocks ----------------------------------------------------------------------

vst3::ProcessContext makeContext(double sampleRate, double tempo, double samplePosition,
                                 bool playing) {
    // Everything starts at zero, and the state flags tell the plug-in which fields to believe:
    // tempo, musical position and time signature. kPlaying is added only for a running transport.
    vst3::ProcessContext c{};
    c.state = vst3::ProcessContext::kTempoValid | vst3::ProcessContext::kProjectTimeMusicValid |
              vst3::ProcessContext::kTimeSigValid |
              (playing ? std::uint32_t{vst3::ProcessContext::kPlaying} : 0u);
    c.sampleRate = sampleRate;
    c.projectTimeSamples = static_cast<std::int64_t>(samplePosition);
    c.continousTimeSamples = c.projectTimeSamples;
    // Song position in quarter notes: at 48000 Hz and 120 BPM, sample 24000 is 0.5 s, which gives
    // 0.5 * 120 / 60 = 1. sampleRate must not be zero.
    c.projectTimeMusic = samplePosition / sampleRate * tempo / 60.0;
    c.tempo = tempo;
    c.timeSigNumerator = 4;
    c.timeSigDenominator = 4;
    return c;
}

std::unique_ptr<Instance> Instance::create(const Module& module, const std::uint8_t* classId,
                                           HostApplication& host, std::string* error) {
    auto fail = [&](const std::string& what) {
        if (error) *error = what;
        return std::unique_ptr<Instance>();
    };
    // On any failure below, the half-built instance is destroyed and releases what it has gathered
    // so far.
    std::unique_ptr<Instance> instance(new Instance);
    if (module.factory()->createInstance(classId, vst3::IComponent::iid.bytes,
                                         instance->componentRef.out()) != vst3::kResultOk ||
        !instance->componentRef)
        return fail("createInstance(IComponent) failed");
    if (instance->component()->initialize(&host) != vst3::kResultOk)
        return fail("IComponent::initialize failed");
    instance->processorRef = query<vst3::IAudioProcessor>(instance->component());
    if (!instance->processorRef) return fail("the component offers no IAudioProcessor");
    // A plug-in may join component and controller in one object. The query then succeeds, and that
    // object, already initialised as the component, must not be initialised a second time.
    instance->controllerRef = query<vst3::IEditController>(instance->component());
    instance->sameObject = static_cast<bool>(instance->controllerRef);
    if (!instance->controllerRef) {
        vst3::TUID controllerId{};
        if (instance->component()->getControllerClassId(controllerId) != vst3::kResultOk)
            return fail("no IEditController and no controller class");
        // Otherwise the component names a separate controller class, which comes from the same
        // factory and needs its own initialize().
        if (module.factory()->createInstance(controllerId, vst3::IEditController::iid.bytes,
                                             instance->controllerRef.out()) != vst3::kResultOk ||
            !instance->controllerRef)
            return fail("createInstance(IEditController) failed");
        if (instance->controller()->initialize(&host) != vst3::kResultOk)
            return fail("IEditController::initialize failed");
        // Set only here, so the destructor terminates the controller just when it is a separate
        // object that was initialised.
        instance->controllerInitialized = true;
    }
    // Units are optional: a controller without IUnitInfo leaves this empty, and that is no
    // failure.
    instance->unitsRef = query<vst3::IUnitInfo>(instance->controller());
    return instance;
}

// Processing stops first, then a separate controller is terminated. The other references are
// dropped before the component is terminated, and its own reference goes last.
Instance::~Instance() {
    stop();
    if (controllerInitialized) controller()->terminate();
    unitsRef.reset();
    controllerRef.reset();
    processorRef.reset();
    if (componentRef) component()->terminate();
    componentRef.reset();
}

// The order follows the VST 3 life cycle: setup and bus arrangement while inactive, then
// activation, then processing. maxBlock is the largest frame count a later process() call may
// pass.
bool Instance::start(double sampleRate, int maxBlock, std::int32_t mode) {
    vst3::ProcessSetup setup{mode, vst3::kSample32, maxBlock, sampleRate};
    if (processor()->setupProcessing(&setup) != vst3::kResultOk) return false;
    vst3::SpeakerArrangement in = vst3::SpeakerArr::kStereo, out = vst3::SpeakerArr::kStereo;
    if (processor()->setBusArrangements(&in, 1, &out, 1) != vst3::kResultOk) return false;
    if (component()->setActive(1) != vst3::kResultOk) return false;
    // Each flag is set right after its step succeeds, so stop() undoes exactly what was reached if
    // a later step fails.
    active = true;
    if (processor()->setProcessing(1) != vst3::kResultOk) return false;
    processing = true;
    return true;
}

// Reverses start(). The flags make repeated calls harmless, which the destructor relies on after
// an explicit stop().
void Instance::stop() {
    if (processing) processor()->setProcessing(0);
    processing = false;
    if (active) component()->setActive(0);
    active = false;
}

vst3::tresult Instance::process(StereoBlock& block, vst3::IParameterChanges* changes,
                                vst3::ProcessContext* context) {
    return process(block.inL.data(), block.inR.data(), block.outL.data(), block.outR.data(),
                   block.frames(), changes, context);
}

vst3::tresult Instance::process(const float* inL, const float* inR, float* outL, float* outR,
                                int frames, vst3::IParameterChanges* changes,
                                vst3::ProcessContext* context) {
    // The VST 3 buffer type has no const, even for inputs, so the cast is needed. The plug-in is
    // expected to leave the input samples alone.
    float* inputs[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outputs[2] = {outL, outR};
    // Zeroed silence flags mean that no channel is announced as silent.
    vst3::AudioBusBuffers in{};
    in.numChannels = 2;
    in.channelBuffers32 = inputs;
    vst3::AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = outputs;
    // Zeroing leaves the fields not set below, such as events and output parameter changes, null;
    // the plug-in has to cope without them.
    vst3::ProcessData data{};
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = vst3::kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    data.processContext = context;
    return processor()->process(&data);
}

std::vector<std::uint8_t> Instance::saveState() {
    MemoryStream stream;
    // A refusal gives an empty vector, which looks the same as a state of zero bytes.
    if (component()->getState(&stream) != vst3::kResultOk) return {};
    return stream.data;
}

vst3::tresult Instance::loadState(const std::vector<std::uint8_t>& bytes) {
    MemoryStream stream(bytes);
    const vst3::tresult result = component()->setState(&stream);
    // A separate controller has not seen the state yet and gets the same bytes. The component has
    // moved the stream position, so it is rewound first. A joined object already took everything
    // in setState().
    if (result == vst3::kResultOk && !sameObject) {
        stream.rewind();
        controller()->setComponentState(&stream);
    }
    // Reports the component's answer only; the controller's is not passed on.
    return result;
}

std::string Instance::parameterString(vst3::ParamID id, double normalized) {
    // Zeroed beforehand, so the text ends properly even if the plug-in writes nothing. "<refused>"
    // keeps a failure apart from an empty text.
    vst3::String128 text{};
    if (controller()->getParamStringByValue(id, normalized, text) != vst3::kResultOk)
        return "<refused>";
    return toUtf8(text);
}

// Linux lists one entry per thread of the process in this folder. Entries starting with a dot are
// "." and "..", not threads. Gives -1 when the folder cannot be opened.
int threadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

}  // namespace veltrim::vst3host

// SPDX-License-Identifier: MIT
// A small VST 3 host for tests: it loads a bundle's module with dlopen as hosts do
// (ModuleEntry, GetPluginFactory), makes instances through the factory, and offers the host-side
// objects a plug-in talks to: the host application, a memory stream that can read short and end
// early, parameter changes that hold points exactly as given (any order, any offset), a
// component handler that records every edit, and a plug-in frame whose run loop records the
// file descriptors and timers registered with it and fires them on request.
//
// The host objects live on the host's stack or heap and are owned by it: their reference counts
// are kept (so that a plug-in's addRef/release pairs can be checked) but never delete them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vst3/vst3_abi.h"

namespace veltrim::vst3host {

// --- Text --------------------------------------------------------------------------------------

// A terminated UTF-16 text (at most `capacity` units read) as UTF-8.
std::string toUtf8(const char16_t* text, std::size_t capacity = 128);
// UTF-8 as UTF-16 into a String128 (cut to 127 units, terminated).
void toString128(const std::string& text, vst3::String128 out);
std::u16string toUtf16(const std::string& text);
// A 16-byte ID as 32 upper-case hex digits.
std::string uidText(const std::uint8_t* id);

// --- References --------------------------------------------------------------------------------

// An owned interface pointer: released when it goes.
template <class I>
class Ref {
  public:
    Ref() = default;
    // Takes over a reference the caller already holds.
    explicit Ref(I* pointer) : p(pointer) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : p(other.p) { other.p = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p = other.p;
            other.p = nullptr;
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    void reset() {
        if (p) p->release();
        p = nullptr;
    }
    I* get() const { return p; }
    I* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    // For an out-parameter of queryInterface or createInstance.
    void** out() {
        reset();
        return reinterpret_cast<void**>(&p);
    }

  private:
    I* p = nullptr;
};

// The interface I of `object` (a new reference), or empty.
template <class I, class From>
Ref<I> query(From* object) {
    Ref<I> result;
    if (object && object->queryInterface(I::iid.bytes, result.out()) != vst3::kResultOk)
        result = Ref<I>();
    return result;
}

// --- The module --------------------------------------------------------------------------------

// The module inside a bundle folder: <bundle>/Contents/x86_64-linux/<bundle name without .vst3>.so.
std::string bundleModulePath(const std::string& bundle);
// The built bundle: the folder in the environment variable VELTRIM_VST3_BUNDLE, else `fallback`.
std::string bundleFromEnvironment(const std::string& fallback = {});

class Module {
  public:
    // Loads a bundle folder (or a module file directly), calls ModuleEntry and
    // GetPluginFactory; null with a message in `error` on failure.
    static std::unique_ptr<Module> load(const std::string& path, std::string* error);
    // Releases the factory, calls ModuleExit, closes the library (kept mapped, as hosts do).
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    vst3::IPluginFactory* factory() const { return factoryPointer; }
    Ref<vst3::IPluginFactory2> factory2() const {
        return query<vst3::IPluginFactory2>(factoryPointer);
    }
    Ref<vst3::IPluginFactory3> factory3() const {
        return query<vst3::IPluginFactory3>(factoryPointer);
    }
    const std::string& path() const { return modulePath; }

  private:
    Module() = default;
    void* handle = nullptr;
    vst3::IPluginFactory* factoryPointer = nullptr;
    vst3::ModuleExitProc exitProc = nullptr;
    std::string modulePath;
};

// --- Host objects ------------------------------------------------------------------------------

// Reference counting for objects the host owns: counted, never deleted.
class HostCount {
  public:
    std::uint32_t add() { return ++count; }
    std::uint32_t drop() { return --count; }
    // References the plug-in holds beyond the host's own one.
    int held() const { return static_cast<int>(count.load()) - 1; }

  private:
    std::atomic<std::uint32_t> count{1};
};

class HostApplication final : public vst3::IHostApplication {
  public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return refs.add(); }
    std::uint32_t release() override { return refs.drop(); }
    vst3::tresult getName(vst3::String128 name) override;
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

    HostCount refs;
};

// A stream over bytes in memory. Reads may be cut short (at most `readLimit` bytes per call) and
// the data may end early (`truncateAt`), as network or file streams of real hosts do.
class MemoryStream final : public vst3::IBStream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return refs.add(); }
    std::uint32_t release() override { return refs.drop(); }
    vst3::tresult read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) override;
    vst3::tresult write(void* buffer, std::int32_t numBytes,
                        std::int32_t* numBytesWritten) override;
    vst3::tresult seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) override;
    vst3::tresult tell(std::int64_t* pos) override;

    // Back to the start, for reading what was written.
    void rewind() { position = 0; }

    std::vector<std::uint8_t> data;
    std::int64_t position = 0;
    std::int32_t readLimit = 0;    // 0: no limit
    std::int64_t truncateAt = -1;  // -1: the whole data
    // What the plug-in did: calls, and whether it asked for more than the stream holds.
    int readCalls = 0;
    int writeCalls = 0;
    std::int64_t bytesRead = 0;
    HostCount refs;

  private:
    std::int64_t end() const;
};

// One parameter's points, exactly as the host gives them.
class ParamValueQueue final : public vst3::IParamValueQueue {
  public:
    explicit ParamValueQueue(vst3::ParamID id) : id(id) {}
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return refs.add(); }
    std::uint32_t release() override { return refs.drop(); }
    vst3::ParamID getParameterId() override { return id; }
    std::int32_t getPointCount() override { return static_cast<std::int32_t>(points.size()); }
    vst3::tresult getPoint(std::int32_t index, std::int32_t* sampleOffset,
                           vst3::ParamValue* value) override;
    vst3::tresult addPoint(std::int32_t sampleOffset, vst3::ParamValue value,
                           std::int32_t* index) override;

    struct Point {
        std::int32_t offset;
        double value;
    };
    vst3::ParamID id;
    std::vector<Point> points;
    HostCount refs;
};

class ParameterChanges final : public vst3::IParameterChanges {
  public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return refs.add(); }
    std::uint32_t release() override { return refs.drop(); }
    std::int32_t getParameterCount() override { return static_cast<std::int32_t>(queues.size()); }
    vst3::IParamValueQueue* getParameterData(std::int32_t index) override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID* id, std::int32_t* index) override;

    // Appends a point to the queue of `id` (a new queue at the end if there is none).
    void add(vst3::ParamID id, std::int32_t offset, double value);
    // A queue of its own for `id`, even when one exists (hosts must not, hostile ones do).
    ParamValueQueue& addQueue(vst3::ParamID id);
    void clear() { queues.clear(); }

    std::vector<std::unique_ptr<ParamValueQueue>> queues;
    HostCount refs;
};

// Records every call the plug-in makes on the host's component handler.
class ComponentHandler final : public vst3::IComponentHandler {
  public:
    enum class Kind { begin, perform, end, restart };
    struct Event {
        Kind kind;
        vst3::ParamID id;
        double value;  // perform: the value; restart: the flags
        std::thread::id thread;
    };

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return refs.add(); }
    std::uint32_t release() override { return refs.drop(); }
    vst3::tresult beginEdit(vst3::ParamID id) override;
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::tresult endEdit(vst3::ParamID id) override;
    vst3::tresult restartComponent(std::int32_t flags) override;

    std::vector<Event> events() const;
    void clear();
    HostCount refs;

  private:
    void record(Kind kind, vst3::ParamID id, double value);
    mutable std::mutex mutex;
    std::vector<Event> recorded;
};

// The host's plug-in frame, with the Linux run loop behind queryInterface: it records the
// handlers registered with it and runs them only when the host asks (fire, pump).
class PlugFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
  public:
    struct FdEntry {
        vst3::IEventHandler* handler;
        int fd;
    };
    struct TimerEntry {
        vst3::ITimerHandler* handler;
        std::uint64_t milliseconds;
        std::chrono::steady_clock::time_point due;  // when pump fires it next
    };

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override { return refs.add(); }
    std::uint32_t release() override { return refs.drop(); }
    // IPlugFrame
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;
    // IRunLoop
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler, int fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                                vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // Calls every registered event handler with its fd, and every timer once.
    void fireAll();
    // Runs the loop for `milliseconds`: event handlers when their fd is readable, timers when
    // their interval has passed since they were registered or last fired (across calls).
    void pump(int milliseconds);

    std::vector<FdEntry> fds;
    std::vector<TimerEntry> timers;
    std::vector<vst3::ViewRect> resizes;
    int registerCalls = 0;
    int unregisterCalls = 0;
    HostCount refs;
};

// --- Instances and blocks ----------------------------------------------------------------------

// The host's transport for one block, as a ProcessContext: tempo and position valid, the song
// position in samples and in quarter notes, 4/4.
vst3::ProcessContext makeContext(double sampleRate, double tempo, double samplePosition,
                                 bool playing);

// One stereo block's buffers, the input filled by the caller.
struct StereoBlock {
    explicit StereoBlock(int frames)
        : inL(frames, 0.0f), inR(frames, 0.0f), outL(frames, 0.0f), outR(frames, 0.0f) {}
    std::vector<float> inL, inR, outL, outR;
    int frames() const { return static_cast<int>(inL.size()); }
};

// One instance of a class, made through the factory, initialized with the host application,
// with its controller (the component itself when it offers IEditController, else the class
// named by getControllerClassId, initialized too).
class Instance {
  public:
    static std::unique_ptr<Instance> create(const Module& module, const std::uint8_t* classId,
                                            HostApplication& host, std::string* error);
    // Deactivates what is active, terminates and releases.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst3::IComponent* component() const { return componentRef.get(); }
    vst3::IAudioProcessor* processor() const { return processorRef.get(); }
    vst3::IEditController* controller() const { return controllerRef.get(); }
    vst3::IUnitInfo* units() const { return unitsRef.get(); }
    bool singleObject() const { return sameObject; }

    // setupProcessing (32-bit, the given mode), stereo arrangements, setActive(1),
    // setProcessing(1). False when any of them refused.
    bool start(double sampleRate, int maxBlock, std::int32_t mode = vst3::kRealtime);
    // setProcessing(0), setActive(0).
    void stop();

    // One block through process(); `changes` and `context` may be null.
    vst3::tresult process(StereoBlock& block, vst3::IParameterChanges* changes,
                          vst3::ProcessContext* context);
    vst3::tresult process(const float* inL, const float* inR, float* outL, float* outR, int frames,
                          vst3::IParameterChanges* changes, vst3::ProcessContext* context);

    // The component's state, through a memory stream.
    std::vector<std::uint8_t> saveState();
    vst3::tresult loadState(const std::vector<std::uint8_t>& bytes);

    // The controller's texts and values.
    std::string parameterString(vst3::ParamID id, double normalized);

  private:
    Instance() = default;
    Ref<vst3::IComponent> componentRef;
    Ref<vst3::IAudioProcessor> processorRef;
    Ref<vst3::IEditController> controllerRef;
    Ref<vst3::IUnitInfo> unitsRef;
    bool sameObject = false;
    bool controllerInitialized = false;
    bool active = false;
    bool processing = false;
};

// The threads of this process (entries of /proc/self/task).
int threadCount();

}  // namespace veltrim::vst3host

// SPDX-License-Identifier: MIT
#include "tools/host/test_host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace veltrim::host {
namespace {

// The instance whose `main` call is under way on this thread: the plug-in may call the host
// before the record is handed back.
thread_local HostedPlugin* constructing = nullptr;

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::load(const std::string& path, std::string* error) {
    // Drops any error text left by an earlier dl call, so the message read after a failure belongs
    // to this dlopen.
    dlerror();
    // Kept mapped after dlclose, as hosts keep plug-ins: the libraries it pulls in (pixman,
    // fontconfig) allocate tables at load that they only free at process exit.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        if (error) {
            const char* message = dlerror();
            *error = message ? message : "cannot load " + path;
        }
        return nullptr;
    }
    // The lookup goes through this handle, so it searches the library and its dependencies and not
    // the test program, which has a `main` of its own.
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "main"));
    if (!entry) {
        if (error) *error = path + " exports no VST 2 entry point (main)";
        dlclose(handle);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it. From here the object
    // owns the handle, and its destructor does the dlclose.
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(handle, entry, path));
}

PluginLibrary::PluginLibrary(void* handle, Entry entry, std::string path)
    : handle(handle), entryPoint(entry), libraryPath(std::move(path)) {}

PluginLibrary::~PluginLibrary() {
    dlclose(handle);
}

std::string pluginPathFromEnvironment(const std::string& fallback) {
    const char* path = std::getenv("VELTRIM_PLUGIN");
    // A variable that is set but empty counts as unset and gives `fallback`.
    return path && *path ? std::string(path) : fallback;
}

HostedPlugin::HostedPlugin(const PluginLibrary& library, HostOptions options) : options(options) {
    // Saved and put back below, so that making a second instance on this thread while the first is
    // still inside `main` leaves the first one's calls routed correctly.
    HostedPlugin* previous = constructing;
    constructing = this;
    effect = library.entry()(&HostedPlugin::callback);
    constructing = previous;
    // From now on the callback finds this host through the record, on whatever thread the call
    // arrives. The record holds this object's address, which is why the instance must stay where
    // it was built. When `main` returned null there is nothing to tag and valid() stays false.
    if (effect) effect->resvd1 = reinterpret_cast<vst2::VstIntPtr>(this);
}

HostedPlugin::~HostedPlugin() {
    if (effect) close();
}

vst2::VstIntPtr HostedPlugin::callback(vst2::AEffect* effect, vst2::VstInt32 opcode,
                                       vst2::VstInt32 index, vst2::VstIntPtr value, void* ptr,
                                       float opt) {
    // The record's tag comes first. A call with a null record, or with one not tagged yet, can
    // only belong to an instance under construction on this thread.
    HostedPlugin* host =
        effect && effect->resvd1 ? reinterpret_cast<HostedPlugin*>(effect->resvd1) : constructing;
    // With no instance to ask, the version query still gets a usable answer and other opcodes get
    // 0. Such calls are not counted.
    if (!host) return opcode == vst2::audioMasterVersion ? 2400 : 0;
    return host->answer(opcode, index, value, ptr, opt);
}

vst2::VstIntPtr HostedPlugin::answer(vst2::VstInt32 opcode, vst2::VstInt32 index,
                                     vst2::VstIntPtr /*value*/, void* /*ptr*/, float opt) {
    std::lock_guard<std::mutex> lock(mutex);
    // Counted before the switch, so callCount also knows opcodes that the host answers with a
    // plain 0.
    ++calls[opcode];
    switch (opcode) {
        case vst2::audioMasterVersion:
            return options.versionAnswer;
        case vst2::audioMasterAutomate:
            recorded.push_back({index, opt});
            return 0;
        case vst2::audioMasterGetSampleRate:
            // The answer is an integer, so a fractional rate is cut: 44100.5 is reported as 44100.
            return static_cast<vst2::VstIntPtr>(currentSampleRate);
        case vst2::audioMasterGetTime:
            if (!time) return 0;
            // The plug-in gets the address of this copy, so afterBlock can move `time` on without
            // changing the record being read. The next audioMasterGetTime overwrites the same
            // copy.
            handedOut = *time;
            return reinterpret_cast<vst2::VstIntPtr>(&handedOut);
        default:
            return 0;
    }
}

void HostedPlugin::setTimeInfo(std::optional<vst2::VstTimeInfo> info) {
    std::lock_guard<std::mutex> lock(mutex);
    time = info;
    // A record set here stands still: afterBlock moves only a transport started by setTransport.
    transportRunning = false;
}

void HostedPlugin::setTransport(double tempo, double samplePosition, bool running) {
    vst2::VstTimeInfo info{};
    info.samplePos = samplePosition;
    info.sampleRate = currentSampleRate;
    info.tempo = tempo;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    // No flag announces a beat position, so a plug-in that honours the flags has to work from
    // samplePos, sampleRate and tempo. At tempo 120 and rate 44100 a beat is 22050 samples.
    info.flags =
        vst2::kVstTempoValid | vst2::kVstTimeSigValid | (running ? vst2::kVstTransportPlaying : 0);
    std::lock_guard<std::mutex> lock(mutex);
    time = info;
    transportRunning = running;
}

std::optional<vst2::VstTimeInfo> HostedPlugin::timeInfo() const {
    std::lock_guard<std::mutex> lock(mutex);
    return time;
}

void HostedPlugin::afterBlock(int frames) {
    std::lock_guard<std::mutex> lock(mutex);
    // Runs after the plug-in has processed, so the whole block sees its own start position: from
    // 1000, a block of 512 frames makes the next one start at 1512.
    if (transportRunning && time && frames > 0) time->samplePos += frames;
}

std::vector<Automation> HostedPlugin::automations() const {
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

void HostedPlugin::clearAutomations() {
    std::lock_guard<std::mutex> lock(mutex);
    recorded.clear();
}

int HostedPlugin::callCount(vst2::VstInt32 opcode) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = calls.find(opcode);
    // Uses find because operator[] would insert an entry for an opcode never called, which a const
    // method cannot do.
    return it == calls.end() ? 0 : it->second;
}

void HostedPlugin::clearCallCounts() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

vst2::VstIntPtr HostedPlugin::dispatch(vst2::VstInt32 opcode, vst2::VstInt32 index,
                                       vst2::VstIntPtr value, void* ptr, float opt) {
    // After close(), or when `main` returned null, this answers 0 without calling anything. The
    // helpers that go through here then give 0 or empty text.
    return effect ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

void HostedPlugin::setParameter(int index, float value) {
    // Calls the record's function pointer directly, not through dispatch, so it needs a live
    // instance; the same holds for getParameter and the two audio calls.
    effect->setParameter(effect, index, value);
}

float HostedPlugin::getParameter(int index) {
    return effect->getParameter(effect, index);
}

std::string HostedPlugin::readText(vst2::VstInt32 opcode, vst2::VstInt32 index) {
    // Zero-filled and far larger than any text we expect, as the generous hosts do.
    std::vector<char> buffer(256, 0);
    dispatch(opcode, index, 0, buffer.data());
    // Ends the text even if the plug-in filled the buffer, so at most 255 characters come back.
    // The opcode's answer is ignored, and a plug-in that writes nothing yields an empty string.
    buffer.back() = 0;
    return buffer.data();
}

std::string HostedPlugin::parameterName(int index) {
    return readText(vst2::effGetParamName, index);
}
std::string HostedPlugin::parameterLabel(int index) {
    return readText(vst2::effGetParamLabel, index);
}
std::string HostedPlugin::parameterDisplay(int index) {
    return readText(vst2::effGetParamDisplay, index);
}

void HostedPlugin::setProgram(vst2::VstIntPtr program) {
    dispatch(vst2::effSetProgram, 0, program);
}

int HostedPlugin::getProgram() {
    return static_cast<int>(dispatch(vst2::effGetProgram));
}

void HostedPlugin::setProgramName(const std::string& name) {
    // The dispatcher takes a writable pointer, so the plug-in gets a terminated copy that lives
    // only for this call.
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back(0);
    dispatch(vst2::effSetProgramName, 0, 0, copy.data());
}

std::string HostedPlugin::programName() {
    return readText(vst2::effGetProgramName, 0);
}

std::optional<std::string> HostedPlugin::programNameIndexed(int index) {
    std::vector<char> buffer(256, 0);
    // Unlike readText, this trusts the answer: anything but exactly 1 means there is no such name,
    // whatever is in the buffer.
    if (dispatch(vst2::effGetProgramNameIndexed, index, 0, buffer.data()) != 1) return std::nullopt;
    buffer.back() = 0;
    return std::string(buffer.data());
}

std::string HostedPlugin::effectName() {
    return readText(vst2::effGetEffectName, 0);
}
std::string HostedPlugin::vendorString() {
    return readText(vst2::effGetVendorString, 0);
}
std::string HostedPlugin::productString() {
    return readText(vst2::effGetProductString, 0);
}

void HostedPlugin::setSampleRate(float rate) {
    {
        // The lock ends before the dispatch. The plug-in may call the host back from inside
        // effSetSampleRate, and answer() takes this same non-recursive mutex, so holding it would
        // deadlock. The new rate is stored first, so such a call already sees it.
        std::lock_guard<std::mutex> lock(mutex);
        currentSampleRate = rate;
    }
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
}

void HostedPlugin::setBlockSize(int frames) {
    dispatch(vst2::effSetBlockSize, 0, frames);
}

void HostedPlugin::mainsChanged(bool on) {
    dispatch(vst2::effMainsChanged, 0, on ? 1 : 0);
}

void HostedPlugin::processReplacing(const float* inL, const float* inR, float* outL, float* outR,
                                    int frames) {
    // The plug-in interface takes non-const inputs, so the const is cast away only to fit its
    // signature.
    float* inputs[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outputs[2] = {outL, outR};
    effect->processReplacing(effect, inputs, outputs, frames);
    afterBlock(frames);
}

void HostedPlugin::process(const float* inL, const float* inR, float* outL, float* outR,
                           int frames) {
    float* inputs[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
    float* outputs[2] = {outL, outR};
    // The plug-in adds to what outL and outR already hold, so the caller must fill them first,
    // with zeros to hear the plug-in alone.
    effect->process(effect, inputs, outputs, frames);
    afterBlock(frames);
}

vst2::ERect* HostedPlugin::editGetRect(vst2::VstIntPtr* answer) {
    // The plug-in stores a pointer to its own rectangle here. It stays null if the plug-in stores
    // none, and the caller does not own it.
    vst2::ERect* rect = nullptr;
    const vst2::VstIntPtr result = dispatch(vst2::effEditGetRect, 0, 0, &rect);
    if (answer) *answer = result;
    return rect;
}

vst2::VstIntPtr HostedPlugin::editOpen(unsigned long parentWindow) {
    // The window id itself travels in the pointer argument; it is not the address of a variable
    // holding it.
    return dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(parentWindow));
}

vst2::VstIntPtr HostedPlugin::editClose() {
    return dispatch(vst2::effEditClose);
}

vst2::VstIntPtr HostedPlugin::editIdle() {
    return dispatch(vst2::effEditIdle);
}

vst2::VstIntPtr HostedPlugin::close() {
    if (!effect) return 0;
    const vst2::VstIntPtr result = dispatch(vst2::effClose);
    // The record is the plug-in's to free during effClose, so the pointer is dropped at once. A
    // second close() then returns 0, and the destructor does not send effClose again.
    effect = nullptr;
    return result;
}

}  // namespace veltrim::host

// SPDX-License-Identifier: MIT
// A small VST 2 host for tests and tools: it loads the plug-in library with dlopen, calls
// `main` with a scripted callback, records what the plug-in asks of the host, and offers typed
// helpers for the host operations.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vst2/aeffect.h"

namespace veltrim::host {

// The loaded library. Instances made from it must be closed before it goes.
class PluginLibrary {
  public:
    using Entry = vst2::AEffect* (*)(vst2::audioMasterCallback);

    // Loads `path` and finds `main`; null with a message in `error` on failure.
    static std::unique_ptr<PluginLibrary> load(const std::string& path, std::string* error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    Entry entry() const { return entryPoint; }
    const std::string& path() const { return libraryPath; }

  private:
    PluginLibrary(void* handle, Entry entry, std::string path);
    void* handle;
    Entry entryPoint;
    std::string libraryPath;
};

// The built plug-in: the path in the environment variable VELTRIM_PLUGIN, else `fallback`.
std::string pluginPathFromEnvironment(const std::string& fallback = {});

struct Automation {
    int index;
    float value;
};

struct HostOptions {
    // What the host answers to audioMasterVersion; 0 refuses the plug-in.
    vst2::VstIntPtr versionAnswer = 2400;
};

// One plug-in instance, driven as a host drives it.
class HostedPlugin {
  public:
    explicit HostedPlugin(const PluginLibrary& library, HostOptions options = {});
    ~HostedPlugin();  // effClose, unless close() was called
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    // False when `main` returned null.
    bool valid() const { return effect != nullptr; }
    vst2::AEffect* record() const { return effect; }

    // --- What the host answers -------------------------------------------------------------
    // The record audioMasterGetTime hands out; none (a null answer) when empty.
    void setTimeInfo(std::optional<vst2::VstTimeInfo> info);
    // A transport for Sync.: tempo and song position, moved on by each processed block when
    // `running`.
    void setTransport(double tempo, double samplePosition, bool running);
    std::optional<vst2::VstTimeInfo> timeInfo() const;

    // --- What the plug-in asked ------------------------------------------------------------
    std::vector<Automation> automations() const;
    void clearAutomations();
    // How often the plug-in called the host with `opcode`.
    int callCount(vst2::VstInt32 opcode) const;
    void clearCallCounts();

    // --- Host operations -------------------------------------------------------------------
    vst2::VstIntPtr dispatch(vst2::VstInt32 opcode, vst2::VstInt32 index = 0,
                             vst2::VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setParameter(int index, float value);
    float getParameter(int index);
    std::string parameterName(int index);
    std::string parameterLabel(int index);
    std::string parameterDisplay(int index);
    void setProgram(vst2::VstIntPtr program);
    int getProgram();
    void setProgramName(const std::string& name);
    std::string programName();
    // The name of program `index`, or nothing when the plug-in answers 0.
    std::optional<std::string> programNameIndexed(int index);
    std::string effectName();
    std::string vendorString();
    std::string productString();
    void setSampleRate(float rate);
    void setBlockSize(int frames);
    void mainsChanged(bool on);

    // Audio: one block through processReplacing or the accumulating process.
    void processReplacing(const float* inL, const float* inR, float* outL, float* outR, int frames);
    void process(const float* inL, const float* inR, float* outL, float* outR, int frames);

    // Editor.
    vst2::ERect* editGetRect(vst2::VstIntPtr* answer = nullptr);
    vst2::VstIntPtr editOpen(unsigned long parentWindow);
    vst2::VstIntPtr editClose();
    vst2::VstIntPtr editIdle();

    // effClose; the instance is gone afterwards.
    vst2::VstIntPtr close();

  private:
    static vst2::VstIntPtr callback(vst2::AEffect* effect, vst2::VstInt32 opcode,
                                    vst2::VstInt32 index, vst2::VstIntPtr value, void* ptr,
                                    float opt);
    vst2::VstIntPtr answer(vst2::VstInt32 opcode, vst2::VstInt32 index, vst2::VstIntPtr value,
                           void* ptr, float opt);
    void afterBlock(int frames);
    std::string readText(vst2::VstInt32 opcode, vst2::VstInt32 index);

    HostOptions options;
    vst2::AEffect* effect = nullptr;
    mutable std::mutex mutex;
    std::vector<Automation> recorded;
    std::map<vst2::VstInt32, int> calls;
    std::optional<vst2::VstTimeInfo> time;
    vst2::VstTimeInfo handedOut{};
    bool transportRunning = false;
    float currentSampleRate = 44100.0f;
};

}  // namespace veltrim::host

// SPDX-License-Identifier: MIT
// Shared by the veltrim-render tests: a scratch directory, sound files written and read with
// libsndfile, the tool run as a subprocess, and the same render done through the test host.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrim::render_test {

inline const std::string kTool = VELTRIM_RENDER_TOOL;
inline const std::string kPlugin = VELTRIM_PLUGIN_FILE;
inline const std::string kOtherPlugin = VELTRIM_OTHER_PLUGIN;

// Interleaved samples with the file properties libsndfile reports.
struct Sound {
    int sampleRate = 44100;
    int channels = 2;
    int format = 0;  // libsndfile container | sample format
    std::vector<float> samples;

    int64_t frames() const {
        return channels ? static_cast<int64_t>(samples.size()) / channels : 0;
    }
    float at(int64_t frame, int channel) const { return samples[frame * channels + channel]; }
};

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    std::string file(const std::string& name) const { return path + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path;
};

// Broadband test material: noise and a rising sine, different in each channel.
Sound testSignal(int sampleRate, int channels, double seconds, unsigned seed = 1);

void writeSound(const std::string& path, const Sound& sound);
// The file's samples as libsndfile decodes them; nothing when it cannot be read.
std::optional<Sound> readSound(const std::string& path);

struct ToolRun {
    int exitCode = -1;  // 128 + signal when a signal ended it
    std::string out;
    std::string err;
};
// Runs veltrim-render with `arguments` and waits for it.
ToolRun runTool(const std::vector<std::string>& arguments);
// Starts veltrim-render with standard output and error going to the given files.
pid_t startTool(const std::vector<std::string>& arguments, const std::string& outPath,
                const std::string& errPath);
// Waits for a started tool; its exit code, or 128 + signal.
int waitTool(pid_t child);

std::string readText(const std::string& path);

// The settings of a render, applied through the test host in the tool's order.
struct HostRender {
    std::optional<int> program;
    std::vector<std::pair<int, float>> settings;  // parameter index, value
    double tempo = 120.0;
    int blockFrames = 512;
    double tailSeconds = 0.0;

    HostRender withProgram(int p) const {
        return with([&](HostRender& r) { r.program = p; });
    }
    HostRender withSetting(int index, float value) const {
        return with([&](HostRender& r) { r.settings.emplace_back(index, value); });
    }
    HostRender withTempo(double t) const {
        return with([&](HostRender& r) { r.tempo = t; });
    }
    HostRender withBlock(int f) const {
        return with([&](HostRender& r) { r.blockFrames = f; });
    }
    HostRender withTail(double s) const {
        return with([&](HostRender& r) { r.tailSeconds = s; });
    }

  private:
    template <typename Change>
    HostRender with(Change change) const {
        HostRender copy = *this;
        change(copy);
        return copy;
    }
};
// What the plug-in makes of `input` (mono feeding both inputs), loaded through the test host.
Sound renderThroughHost(const Sound& input, const HostRender& render);

// The largest absolute difference between two sounds of the same shape.
double maxDifference(const Sound& a, const Sound& b);

}  // namespace veltrim::render_test

// SPDX-License-Identifier: MIT
// The host side of veltrim-render: loads the plug-in library as a VST 2 host does, checks that
// it is Veltrim Flanger, chooses its program and parameters by the names the plug-in itself
// reports, and runs a signal through processReplacing block by block.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/test_host.h"
#include "tools/render/options.h"
#include "tools/render/sound_file.h"
#include "tools/render/stereo_source.h"

namespace veltrim::render {

// What the library must show to be taken for Veltrim Flanger.
inline constexpr vst2::VstInt32 kVeltrimUniqueId = 1664495928;  // "c618"
inline constexpr const char* kVeltrimEffectName = "Veltrim Flanger";

// Called after each block with the frames done so far and the frames in all.
using ProgressFunction = std::function<void(int64_t done, int64_t total)>;

class RenderSession {
  public:
    // Loads the library at `path` and starts one instance; null with a one-line message in
    // `error` when the file cannot be loaded or is not Veltrim Flanger.
    static std::unique_ptr<RenderSession> open(const std::string& path, std::string* error);

    // Selects `program` (a number or a name, the first of that name) and then applies
    // `settings` in order, each parameter found by its name (case and a final "." ignored), a
    // value text turned into the value whose text is nearest (note values at `tempo`). False
    // with a message for a program or parameter the plug-in does not have, or a text that names
    // no value. `notes` receives a line for each text whose value shows another text.
    bool configure(const std::optional<std::string>& program,
                   const std::vector<ParameterSetting>& settings, double tempo, std::string* error,
                   std::vector<std::string>* notes = nullptr);

    // Switches the plug-in on for audio at `sampleRate` in blocks of `blockFrames`, and starts
    // a running transport at `tempo` from song position 0.
    void start(int sampleRate, int blockFrames, double tempo);

    // Runs `source`, then `tailFrames` of silence, through processReplacing in blocks of the
    // started size and appends the output to `writer`. Stops early when `*stop` becomes
    // non-zero. False with a message on a write failure or a stop.
    bool render(StereoSource& source, int64_t tailFrames, SoundFileWriter& writer,
                const ProgressFunction& progress, const volatile std::sig_atomic_t* stop,
                std::string* error);

    // Prints the programs and the parameters with their current value texts and the texts at
    // 0 and 1, as the plug-in gives them. Needs start().
    void list(std::ostream& out);

    // The name of the current program, as the plug-in gives it.
    std::string programName() { return plugin->programName(); }

  private:
    RenderSession(std::unique_ptr<host::PluginLibrary> library,
                  std::unique_ptr<host::HostedPlugin> plugin);
    // The value text of parameter `index` at `value`, read after an empty block so that the
    // sync rate is current; the parameter is restored afterwards.
    std::string displayAt(int index, float value);
    void emptyBlock();

    std::unique_ptr<host::PluginLibrary> library;
    std::unique_ptr<host::HostedPlugin> plugin;  // closed before the library goes
    int blockFrames = 512;
};

}  // namespace veltrim::render

// SPDX-License-Identifier: MIT
// The command line of veltrim-render: what the user asked for, checked for form only. Names of
// programs and parameters are checked later against the plug-in itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrim::render {

// One --set NAME=VALUE, the value already known to lie in [0, 1].
struct ParameterSetting {
    std::string name;
    float value;
};

struct RenderOptions {
    enum class Mode { Render, Demo, List, Help, Version };
    Mode mode = Mode::Render;
    std::string input;                   // Render only
    std::string output;                  // Render and Demo
    std::optional<std::string> program;  // a number or a name, as typed
    std::vector<ParameterSetting> settings;
    double tempo = 120.0;   // beats per minute of the host transport
    int blockFrames = 512;  // frames per processReplacing call
    double tailSeconds = 0.0;
    std::optional<std::string> pluginPath;
    std::optional<std::string> sampleFormat;  // a --format name ("pcm16", "float", ...)
};

// The parsed options, or a one-line message in `error` (without the program name).
std::optional<RenderOptions> parseOptions(int argc, const char* const* argv, std::string* error);

// The --help text, with the places searched for the plug-in filled in, in their order.
std::string usageText(const std::vector<std::string>& pluginSearch);

}  // namespace veltrim::render

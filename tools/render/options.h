// SPDX-License-Identifier: MIT
// The command line of veltrim-render: what the user asked for, checked for form only. Names of
// programs and parameters are checked later against the plug-in itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrim::render {

// One --set NAME=VALUE: a plain number is the value from 0 to 1 itself (already known to lie
// there); anything else is a value text as the panel shows it ("2.5ms", "1/8", "on"), which
// the plug-in's parameter turns into a value later.
struct ParameterSetting {
    std::string name;
    std::optional<float> value;  // a plain number
    std::string text;            // otherwise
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

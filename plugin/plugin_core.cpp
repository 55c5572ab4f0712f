// SPDX-License-Identifier: MIT
// The format-neutral plug-in: parameters, programs, value texts and the engine's blocks.
#include "plugin/plugin_core.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/flanger_math.h"

namespace veltrim {

PluginCore::PluginCore() noexcept {
    for (int i = 0; i < kNumPrograms; ++i) {
        for (int p = 0; p < kNumParams; ++p)
            programs[i].values[p].store(factoryPresets[i].values[p], std::memory_order_relaxed);
        programs[i].setName(factoryPresets[i].name);
    }
    selectProgram(0);
}

bool PluginCore::setParameter(int index, float value) noexcept {
    // The clamp comes first, whatever the index.
    value = clampParameter(value);
    if (index < 0 || index >= kNumParams) return false;
    params[index].store(value, std::memory_order_relaxed);
    programs[curProgram.load(std::memory_order_relaxed)].values[index].store(
        value, std::memory_order_relaxed);
    return true;
}

float PluginCore::parameter(int index) const noexcept {
    if (index >= kNumParams) index = kNumParams - 1;
    if (index < 0) index = 0;
    return params[index].load(std::memory_order_relaxed);
}

ShortText PluginCore::displayText(int index) const {
    float values[kNumParams];
    for (int i = 0; i < kNumParams; ++i) values[i] = params[i].load(std::memory_order_relaxed);
    return parameterDisplayText(index, values, engine.syncNoteLength());
}

ShortText PluginCore::displayTextAt(int index, float value) const {
    float values[kNumParams];
    for (int i = 0; i < kNumParams; ++i) values[i] = params[i].load(std::memory_order_relaxed);
    values[index] = clampParameter(value);
    return parameterDisplayText(index, values, syncNoteLengthFor(values[kParamRate]));
}

std::optional<TextValue> PluginCore::valueFromText(int index, const char* typed) const {
    float values[kNumParams];
    for (int i = 0; i < kNumParams; ++i) values[i] = params[i].load(std::memory_order_relaxed);
    return parameterValueFromText(index, typed, values, syncNoteLengthFor(values[kParamRate]));
}

int PluginCore::programFromText(const char* text) const {
    if (!text) return -1;
    for (int p = 0; p < kNumPrograms; ++p) {
        char name[kProgramNameCapacity] = {};
        program(p).copyName(name);
        if (std::strcmp(text, name) == 0) return p;
    }
    const char* end = text + std::strlen(text);
    int number = -1;
    const auto parsed = std::from_chars(text, end, number);
    if (parsed.ec != std::errc() || parsed.ptr != end || number < 0 || number >= kNumPrograms)
        return -1;
    return number;
}

bool PluginCore::selectProgram(int program) noexcept {
    if (program < 0 || program >= kNumPrograms) return false;
    curProgram.store(program, std::memory_order_relaxed);
    for (int i = 0; i < kNumParams; ++i)
        setParameter(i, programs[program].values[i].load(std::memory_order_relaxed));
    return true;
}

double PluginCore::tailSeconds() const noexcept {
    // The longest delay: Delay from 0.1 ms to 10 ms, logarithmic, and the sweep reaching up to
    // Depth x the delay beyond it.
    const double delay = 1e-4 * std::pow(100.0, parameter(kParamDelay));
    const double longest = delay * (1.0 + parameter(kParamDepth));
    const double gain =
        std::fabs((parameter(kParamFeedback) - 0.5) * 2.0 * flanger::kFeedbackLimit);
    if (gain >= 1.0) return std::numeric_limits<double>::infinity();
    // Passes through the loop until the feedback has fallen by 120 dB.
    const double passes = gain > 0.0 ? std::ceil(std::log(1e-6) / std::log(gain)) : 0.0;
    // The band-pass (down to 100 Hz) and the write path's low-pass ring out within this.
    constexpr double kFilterRing = 0.05;
    return longest * (1.0 + passes) + kFilterRing;
}

void PluginCore::processBlock(const TransportInfo* transport, const float* inL, const float* inR,
                              float* outL, float* outR, std::int32_t frames,
                              bool accumulate) noexcept {
    // The engine keeps the free rate for a block without a transport, or with a tempo or
    // position it cannot use.
    engine.updateControls(engine.syncEnabled() ? transport : nullptr);
    if (frames <= 0 || !inL || !inR || !outL || !outR) return;
    engine.processBlock(inL, inR, outL, outR, frames, accumulate);
}

}  // namespace veltrim

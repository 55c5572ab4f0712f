// The sixteen live programs and the factory presets they start from.
#pragma once

#include <array>
#include <atomic>

#include "engine/params.h"

namespace veltrim {

constexpr int kNumPrograms = 16;
// A program name holds at most 23 characters and its terminating zero, so that every name we
// hand back fits the 24-byte buffers hosts give for it.
constexpr int kProgramNameCapacity = 24;

struct FactoryPreset {
    const char* name;
    std::array<float, kNumParams> values;
};

extern const std::array<FactoryPreset, kNumPrograms> factoryPresets;

class APluginProgram {
  public:
    APluginProgram() = default;
    explicit APluginProgram(const FactoryPreset& preset);

    // Written by setParameter on whatever thread the host automates from.
    std::array<std::atomic<float>, kNumParams> values{};
    char name[kProgramNameCapacity] = {};

    // Copies `text`, cut to 23 characters, with its terminating zero.
    void setName(const char* text);
};

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// The sixteen live programs and the factory presets they start from.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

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

    // Written by setParameter on whatever thread the host automates from.
    std::array<std::atomic<float>, kNumParams> values{};

    // Any thread: copies `text`, cut to 23 characters, with its terminating zero.
    void setName(const char* text);
    // Any thread: copies the name with its terminating zero into `text` (at most 24 bytes). A
    // rename on another thread at the same moment is seen whole or not at all.
    void copyName(char* text) const;

  private:
    // Hosts rename and read names from different threads. A sequence count without a lock keeps
    // the two apart: a writer makes `version` odd while it writes, and a reader copies again
    // until it has seen the same even count before and after its copy.
    std::array<std::atomic<char>, kProgramNameCapacity> name{};
    std::atomic<std::uint32_t> version{0};
};

}  // namespace veltrim

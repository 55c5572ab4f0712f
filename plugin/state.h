// SPDX-License-Identifier: MIT
// The plug-in's saved state: one chunk that every format saves and restores (VST 3, CLAP, LV2).
// It is little-endian with a fixed layout, so a chunk saved on one machine loads on any other:
//   magic "VLTF", version (uint32, 1), the current program (uint32), then the 16 programs, each
//   its eight values (float32) and its name (24 bytes, zero-terminated, zero-padded).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/params.h"
#include "plugin/programs.h"

namespace veltrim {

inline constexpr std::uint32_t kStateVersion = 1;
// The magic and the version: enough to know how long the rest is.
inline constexpr std::size_t kStateHeaderSize = 8;
inline constexpr std::size_t kStateProgramSize = kNumParams * 4 + kProgramNameCapacity;
inline constexpr std::size_t kStateSize = kStateHeaderSize + 4 + kNumPrograms * kStateProgramSize;

// Why a chunk was refused.
enum class StateError {
    none,
    truncated,       // shorter than its version's layout
    badMagic,        // not a chunk of this plug-in
    unknownVersion,  // written by a newer version of the plug-in
    badProgram,      // the current program is not 0..15
    badValue,        // a value that is not a number from 0 to 1
    badName,         // a name without its terminating zero within 24 bytes
    trailingBytes,   // longer than its version's layout
};

// A short English sentence for logs and error messages.
const char* describe(StateError error) noexcept;

// The whole size of a chunk that starts with `header` (kStateHeaderSize bytes); 0 when the magic
// or the version is unknown. Readers of streams read the header, then exactly the rest.
std::size_t stateChunkSize(const std::uint8_t* header) noexcept;

}  // namespace veltrim

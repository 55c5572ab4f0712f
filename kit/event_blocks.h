// SPDX-License-Identifier: MIT
// Sample-accurate parameter changes, for the formats whose hosts send changes with a frame
// offset inside the block (VST 3, CLAP). The engine updates its controls once per block, so a
// block is run in pieces cut where changes fall: the audio equals a VST 2 host's that sent the
// same pieces as blocks, with the values set between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/plugin_core.h"

namespace veltrim {

// The host's transport at the block's first frame.
struct HostTime {
    bool valid = false;      // false: no tempo or position; the sweep keeps its free rate
    double tempo = 0.0;      // beats per minute
    double samplePos = 0.0;  // song position in samples
    bool playing = false;    // the position advances through the block only while playing
};

// The parameter id that selects a program; 0..7 are the eight parameters.
inline constexpr std::uint32_t kProgramParamId = kNumParams;

struct ParamChange {
    std::int32_t offset;  // frame in the block
    std::uint32_t id;     // 0..7 a parameter (value 0 to 1), kProgramParamId a program (its index)
    double value;
};

// Sorts by offset, keeping the order of changes at the same offset. Allocates nothing.
void sortChanges(ParamChange* changes, std::size_t count) noexcept;

// Runs `frames` frames through the core, cut at every offset where a change falls: the changes
// at an offset are applied, in array order, before the frames from that offset. `changes` must be
// sorted by offset; offsets below 0 count as 0 and offsets at or past the end as the last frame
// (with no frames, every change is applied and nothing is processed). Each piece gets the
// transport {tempo, samplePos + (playing ? the piece's first frame : 0)} when `time` is valid.
// A value is stored as the nearest float; a program index is rounded to the nearest whole
// number, and one outside 0..15, or a non-finite value, changes nothing. Missing buffers skip
// the frames, not the changes. Answers the frame where the last change that selected a program
// took effect, -1 for none. Audio thread; allocates nothing.
std::int32_t processWithChanges(PluginCore& core, const HostTime& time, const float* const in[2],
                                float* const out[2], std::int32_t frames,
                                const ParamChange* changes, std::size_t count) noexcept;

// The program a Program change's value selects: the nearest whole number, -1 when that is no
// program (outside 0..15, or not finite).
int programFromValue(double value) noexcept;

// Applies one change to the core, as processWithChanges does; false if it changed nothing.
bool applyChange(PluginCore& core, std::uint32_t id, double value) noexcept;

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// A block cut into pieces at its parameter changes.
#include "kit/event_blocks.h"

#include <cmath>

namespace veltrim {

void sortChanges(ParamChange* changes, std::size_t count) noexcept {
    // Insertion sort: stable, allocation-free, and linear for the usual case of a list that a
    // host already sent in order.
    for (std::size_t i = 1; i < count; ++i) {
        const ParamChange change = changes[i];
        std::size_t j = i;
        for (; j > 0 && changes[j - 1].offset > change.offset; --j) changes[j] = changes[j - 1];
        changes[j] = change;
    }
}

namespace {

// Where a change takes effect: inside the block, at its last frame when it names one beyond.
std::int32_t effectiveOffset(std::int32_t offset, std::int32_t frames) noexcept {
    if (offset >= frames) offset = frames - 1;
    return offset > 0 ? offset : 0;
}

}  // namespace

int programFromValue(double value) noexcept {
    if (!std::isfinite(value)) return -1;
    const double program = std::nearbyint(value);
    return program >= 0.0 && program < kNumPrograms ? static_cast<int>(program) : -1;
}

bool applyChange(PluginCore& core, std::uint32_t id, double value) noexcept {
    if (id == kProgramParamId) {
        const int program = programFromValue(value);
        return program >= 0 && core.selectProgram(program);
    }
    if (id >= static_cast<std::uint32_t>(kNumParams)) return false;
    // NaN is clamped to 0 by the core, like every other host's value.
    return core.setParameter(static_cast<int>(id), static_cast<float>(value));
}

std::int32_t processWithChanges(PluginCore& core, const HostTime& time, const float* const in[2],
                                float* const out[2], std::int32_t frames,
                                const ParamChange* changes, std::size_t count) noexcept {
    if (frames < 0) frames = 0;
    std::int32_t programAt = -1;
    const bool buffers = in && out && in[0] && in[1] && out[0] && out[1];
    std::size_t next = 0;
    std::int32_t start = 0;
    do {
        // The changes that fall at or before this piece's first frame.
        while (next < count) {
            if (effectiveOffset(changes[next].offset, frames) > start) break;
            if (applyChange(core, changes[next].id, changes[next].value) &&
                changes[next].id == kProgramParamId)
                programAt = start;
            ++next;
        }
        if (frames == 0) break;
        std::int32_t end = frames;
        if (next < count) end = effectiveOffset(changes[next].offset, frames);
        TransportInfo transport{};
        const TransportInfo* hostTransport = nullptr;
        if (time.valid) {
            transport = {time.tempo, time.samplePos + (time.playing ? start : 0)};
            hostTransport = &transport;
        }
        const std::int32_t length = end - start;
        if (buffers)
            core.processBlock(hostTransport, in[0] + start, in[1] + start, out[0] + start,
                              out[1] + start, length, false);
        else
            core.processBlock(hostTransport, nullptr, nullptr, nullptr, nullptr, length, false);
        start = end;
    } while (start < frames);
    return programAt;
}

}  // namespace veltrim

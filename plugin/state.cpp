// SPDX-License-Identifier: MIT
// The state chunk: writing it from the core's programs and reading it back, checked whole
// before anything changes.
#include "plugin/state.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "plugin/plugin_core.h"

namespace veltrim {
namespace {

// Converts the core's programs and its current selection to and from one fixed-size byte chunk.
// Saving and loading walk the same offsets, so a layout change must be made in both and in the
// size constants. Loading decodes everything into local images first and stores it only once all
// of it has passed, so a refused chunk leaves the programs as they were.
constexpr std::uint8_t kMagic[4] = {'V', 'L', 'T', 'F'};

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened to unsigned before the shift; left as a promoted int, a top byte of 0x80 or
// more would not fit after shifting by 24.
std::uint32_t getU32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

// One program as read from a chunk, before it is accepted.
struct ProgramImage {
    float values[kNumParams];
    char name[kProgramNameCapacity];
};

}  // namespace

const char* describe(StateError error) noexcept {
    switch (error) {
        case StateError::none:
            return "the state was loaded";
        case StateError::truncated:
            return "the state is shorter than its format";
        case StateError::badMagic:
            return "the data is not a Veltrim Flanger state";
        case StateError::unknownVersion:
            return "the state was saved by a newer version";
        case StateError::badProgram:
            return "the state's current program is not 0 to 15";
        case StateError::badValue:
            return "the state holds a value that is not from 0 to 1";
        case StateError::badName:
            return "the state holds a program name that is too long";
        case StateError::trailingBytes:
            return "the state is longer than its format";
    }
    // Reached only by a value outside the enumerators.
    return "the state is invalid";
}

std::size_t stateChunkSize(const std::uint8_t* header) noexcept {
    if (!header || std::memcmp(header, kMagic, sizeof kMagic) != 0) return 0;
    return getU32(header + 4) == kStateVersion ? kStateSize : 0;
}

std::vector<std::uint8_t> PluginCore::saveState() const {
    std::vector<std::uint8_t> chunk(kStateSize, 0);
    std::uint8_t* at = chunk.data();
    std::memcpy(at, kMagic, sizeof kMagic);
    putU32(at + 4, kStateVersion);
    putU32(at + 8, static_cast<std::uint32_t>(currentProgram()));
    // Skips 12 bytes: magic, version and current program. With eight values and a 24-byte name a
    // program takes 56 bytes, so the chunk is 12 + 16 * 56 = 908.
    at += kStateHeaderSize + 4;
    for (int p = 0; p < kNumPrograms; ++p, at += kStateProgramSize) {
        const APluginProgram& source = program(p);
        for (int i = 0; i < kNumParams; ++i)
            putU32(at + 4 * i,
                   std::bit_cast<std::uint32_t>(
                       source.values[static_cast<std::size_t>(i)].load(std::memory_order_relaxed)));
        // Zeroed first because all 24 bytes go into the chunk, including those after the
        // terminator.
        char name[kProgramNameCapacity] = {};
        source.copyName(name);
        std::memcpy(at + 4 * kNumParams, name, sizeof name);
    }
    return chunk;
}

StateError PluginCore::loadState(const std::uint8_t* data, std::size_t size) noexcept {
    if (!data || size < kStateHeaderSize) return StateError::truncated;
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return StateError::badMagic;
    // Tested before the full size, so a chunk of another version is reported as that and not as
    // one of the wrong length.
    if (getU32(data + 4) != kStateVersion) return StateError::unknownVersion;
    if (size < kStateSize) return StateError::truncated;
    if (size > kStateSize) return StateError::trailingBytes;

    // Every field is checked before the first one is stored.
    const std::uint32_t current = getU32(data + 8);
    // Compared unsigned, so 0xFFFFFFFF is refused here instead of becoming a negative index in the
    // cast below.
    if (current >= static_cast<std::uint32_t>(kNumPrograms)) return StateError::badProgram;
    ProgramImage images[kNumPrograms];
    const std::uint8_t* at = data + kStateHeaderSize + 4;
    for (int p = 0; p < kNumPrograms; ++p, at += kStateProgramSize) {
        for (int i = 0; i < kNumParams; ++i) {
            const float value = std::bit_cast<float>(getU32(at + 4 * i));
            // The negated form also refuses NaN, which fails both comparisons; testing for below 0
            // or above 1 would let it through.
            if (!(value >= 0.0f && value <= 1.0f)) return StateError::badValue;
            images[p].values[i] = value;
        }
        std::memcpy(images[p].name, at + 4 * kNumParams, kProgramNameCapacity);
        // setName gets this array as a plain C string, so its end must lie inside it.
        if (std::memchr(images[p].name, 0, kProgramNameCapacity) == nullptr)
            return StateError::badName;
    }

    for (int p = 0; p < kNumPrograms; ++p) {
        APluginProgram& target = program(p);
        for (int i = 0; i < kNumParams; ++i)
            target.values[static_cast<std::size_t>(i)].store(images[p].values[i],
                                                             std::memory_order_relaxed);
        target.setName(images[p].name);
    }
    // Comes after the stores, so the selected program already holds its loaded values.
    selectProgram(static_cast<int>(current));
    return StateError::none;
}

}  // namespace veltrim

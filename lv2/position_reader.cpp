// SPDX-License-Identifier: MIT
// The reader of time:Position objects. Atoms are read with memcpy, so a host's buffer need not
// be aligned for it.
#include "lv2/position_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace veltrim::lv2 {
namespace {

struct AtomHeader {
    std::uint32_t size;  // of the body, in bytes
    std::uint32_t type;
};

constexpr std::size_t kHeader = sizeof(AtomHeader);
constexpr std::size_t kEventHeader = 8 + kHeader;     // time stamp, then the atom header
constexpr std::size_t kObjectBodyHeader = 8;          // id, then the object's type
constexpr std::size_t kPropertyHeader = 8 + kHeader;  // key and context, then the value's header

template <typename T>
T readAt(const unsigned char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

constexpr std::size_t padded(std::size_t size) {
    return (size + 7u) & ~std::size_t{7};
}

// A numeric atom's value as a double, whatever its type; empty for anything else.
std::optional<double> numberOf(const AtomHeader& header, const unsigned char* body,
                               const TimeUrids& urids) {
    if (header.type == urids.atomFloat && header.size >= 4)
        return static_cast<double>(readAt<float>(body));
    if (header.type == urids.atomDouble && header.size >= 8) return readAt<double>(body);
    if (header.type == urids.atomInt && header.size >= 4)
        return static_cast<double>(readAt<std::int32_t>(body));
    if (header.type == urids.atomLong && header.size >= 8)
        return static_cast<double>(readAt<std::int64_t>(body));
    return std::nullopt;
}

// The fields of a time:Position object body of `size` bytes; empty if it is no position.
std::optional<TransportTracker::Position> positionOf(const unsigned char* body, std::size_t size,
                                                     const TimeUrids& urids) {
    if (size < kObjectBodyHeader) return std::nullopt;
    if (readAt<std::uint32_t>(body + 4) != urids.timePosition) return std::nullopt;
    TransportTracker::Position position;
    std::size_t at = kObjectBodyHeader;
    while (size - at >= kPropertyHeader) {
        const std::uint32_t key = readAt<std::uint32_t>(body + at);
        const AtomHeader value = readAt<AtomHeader>(body + at + 8);
        const std::size_t valueAt = at + kPropertyHeader;
        if (value.size > size - valueAt) break;  // a value running past its object
        const std::optional<double> number = numberOf(value, body + valueAt, urids);
        if (number) {
            if (key == urids.timeFrame) position.frame = number;
            if (key == urids.timeSpeed) position.speed = number;
            if (key == urids.timeBeatsPerMinute) position.beatsPerMinute = number;
        }
        const std::size_t next = padded(valueAt + value.size);
        if (next <= at || next > size) break;
        at = next;
    }
    return position;
}

}  // namespace

void readPositions(const void* sequence, std::size_t capacity, const TimeUrids& urids,
                   std::uint32_t blockFrames, TransportTracker& tracker) noexcept {
    if (!sequence || urids.atomSequence == 0) return;
    if (capacity != 0 && capacity < kHeader) return;
    const auto* bytes = static_cast<const unsigned char*>(sequence);
    const AtomHeader header = readAt<AtomHeader>(bytes);
    if (header.type != urids.atomSequence || header.size < 8) return;
    std::size_t end = kHeader + static_cast<std::size_t>(header.size);
    if (capacity != 0) end = std::min(end, capacity);
    if (end < kHeader + 8) return;
    const bool inBeats =
        urids.beatTime != 0 && readAt<std::uint32_t>(bytes + kHeader) == urids.beatTime;

    std::size_t at = kHeader + 8;  // past the sequence body's unit and padding
    while (end - at >= kEventHeader) {
        const std::int64_t stamp = readAt<std::int64_t>(bytes + at);
        const AtomHeader atom = readAt<AtomHeader>(bytes + at + 8);
        const std::size_t bodyAt = at + kEventHeader;
        if (atom.size > end - bodyAt) break;  // an event running past the sequence
        if (atom.type == urids.atomObject || atom.type == urids.atomBlank) {
            if (auto position = positionOf(bytes + bodyAt, atom.size, urids)) {
                // Offsets in frames, inside the block; a beat-timed sequence counts as at the
                // start.
                std::uint32_t offset = 0;
                if (!inBeats && stamp > 0)
                    offset = static_cast<std::uint32_t>(
                        std::min<std::int64_t>(stamp, static_cast<std::int64_t>(blockFrames)));
                tracker.apply(*position, offset);
            }
        }
        const std::size_t next = padded(bodyAt + atom.size);
        if (next <= at || next > end) break;
        at = next;
    }
}

}  // namespace veltrim::lv2

// SPDX-License-Identifier: MIT
// Reads the host's time:Position objects out of the LV2 control port's atom sequence, trusting
// none of its sizes: every header and body is checked against what is left of the sequence, and
// of the port's buffer where the host said how large that is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lv2/transport_tracker.h"

namespace veltrim::lv2 {

// The URIDs the reader compares with, from the host's urid:map.
struct TimeUrids {
    std::uint32_t atomSequence = 0, atomObject = 0, atomBlank = 0;
    std::uint32_t atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
    std::uint32_t timePosition = 0, timeFrame = 0, timeSpeed = 0, timeBeatsPerMinute = 0;
    std::uint32_t beatTime = 0;  // the unit of sequences timed in beats
};

// Hands every time:Position in `sequence` to `tracker`, in the order they come, for a block of
// `blockFrames`. `capacity` is the buffer's size in bytes (0 when the host gave none); anything
// that is not a well-formed sequence is ignored. Audio thread: reads only, allocates nothing.
void readPositions(const void* sequence, std::size_t capacity, const TimeUrids& urids,
                   std::uint32_t blockFrames, TransportTracker& tracker) noexcept;

}  // namespace veltrim::lv2

// SPDX-License-Identifier: MIT
// The LV2 transport tracker.
#include "lv2/transport_tracker.h"

#include <cmath>

namespace veltrim::lv2 {

void TransportTracker::apply(const Position& position, std::uint32_t offset) noexcept {
    // A speed that is not a number would stop the frame for good; it is not taken.
    if (position.speed && std::isfinite(*position.speed)) speed_ = *position.speed;
    if (position.frame) frame_ = *position.frame - static_cast<double>(offset) * speed_;
    if (position.beatsPerMinute) {
        tempo_ = *position.beatsPerMinute;
        tempoKnown_ = true;
    }
}

std::optional<TransportInfo> TransportTracker::transport() const noexcept {
    // A tempo or frame the engine cannot use (not finite, negative tempo) is the engine's to
    // refuse; it then keeps the free rate, as for a VST 2 host with bad time information.
    if (!tempoKnown_) return std::nullopt;
    return TransportInfo{tempo_, frame_};
}

void TransportTracker::advance(std::uint32_t frames) noexcept {
    frame_ += static_cast<double>(frames) * speed_;
}

}  // namespace veltrim::lv2

// SPDX-License-Identifier: MIT
// The host's transport as LV2 hosts report it: time:Position objects, sent by some hosts every
// block (Ardour), by others only when something changed (jalv), by some never (lv2apply). The
// tracker keeps the last frame, speed and tempo across runs and moves the frame on by itself
// between positions, so that the engine gets a tempo and song position for every block.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/flanger_engine.h"

namespace veltrim::lv2 {

class TransportTracker {
  public:
    // What one time:Position object carried; fields it did not carry are empty.
    struct Position {
        std::optional<double> frame;  // song position in frames
        std::optional<double> speed;  // 0 stopped, 1 rolling
        std::optional<double> beatsPerMinute;
    };

    // A position that arrived `offset` frames into the block about to run: the frame is taken
    // back to the block's start at the speed it reports. Audio thread.
    void apply(const Position& position, std::uint32_t offset) noexcept;
    // The transport for the block about to run: none before a tempo has arrived. Audio thread.
    std::optional<TransportInfo> transport() const noexcept;
    // After a block of `frames`: the frame moves on at the current speed. Audio thread.
    void advance(std::uint32_t frames) noexcept;
    // Forgets everything, as a new instance.
    void clear() noexcept { *this = TransportTracker{}; }

    double frame() const noexcept { return frame_; }
    double speed() const noexcept { return speed_; }

  private:
    double frame_ = 0.0;
    double speed_ = 0.0;  // stopped until a host says otherwise
    double tempo_ = 0.0;
    bool tempoKnown_ = false;
};

}  // namespace veltrim::lv2

// SPDX-License-Identifier: MIT
// Where the front panel shows what, in window pixels, for tests that read the panel off the
// screen: knob tops, the LEDs, the switches' click areas, the value labels' colour.
#pragma once

#include <cstdint>

namespace veltrim::testing {

// Knob tops are 41 x 41 from these top-lefts, in tag order (Delay, Rate, Depth, Feedback, Mix,
// Level).
inline constexpr int kKnobLeft[6] = {31, 106, 202, 294, 369, 444};
inline constexpr int kKnobTop = 52;
inline constexpr std::uint32_t kLitRed = 0xff0000;   // the lit LED's centre
inline constexpr std::uint32_t kTooltip = 0xffffe1;  // a value label's background
inline constexpr int kSpreadLedX = 294, kSyncLedX = 198, kLedY = 34;
// Inside the switches' click areas.
inline constexpr int kSpreadClickX = 271, kSyncClickX = 175, kSwitchClickY = 51;
// The Rate knob's value label's top-left.
inline constexpr int kRateLabelX = 166, kLabelY = 32;

}  // namespace veltrim::testing

// SPDX-License-Identifier: MIT
// Where the panel's scale factor comes from: the texts a user or a desktop sets (VELTRIM_UI_SCALE,
// GDK_SCALE, the X resource Xft.dpi) read into factors from 1 to 3, and the order in which they
// count.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltrim::editor {

inline constexpr const char* kScaleVariable = "VELTRIM_UI_SCALE";
// The dots per inch of a screen at 1x.
inline constexpr double kBaseDpi = 96.0;

// A scale factor as a user writes it: a decimal number from 1 to 3 (point or comma), spaces
// around it allowed; nothing for any other text.
std::optional<double> parseScaleFactor(std::string_view text);

// The value of Xft.dpi in an X resource database text ("Xft.dpi:\t192" on a line of its own),
// when it has one that is a positive number.
std::optional<double> xftDpiFromResources(std::string_view resources);

// The factor for a screen's dots per inch: 96 is 1, 192 is 2, limited to 1..3.
double scaleForDpi(double dpi);

// What the environment says, read on the UI thread: VELTRIM_UI_SCALE when it holds a factor;
// `invalid` receives the variable's text when it holds something else (empty counts as unset).
std::optional<double> scaleOverride(std::string* invalid);

// GDK_SCALE when it holds a factor from 1 to 3.
std::optional<double> gdkScale();

}  // namespace veltrim::editor

// SPDX-License-Identifier: MIT
// The parameter set: one table that the host calls, the editor's labels, the command-line
// tool and the tests all read, and the value texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/params.h"

namespace veltrim {

// A short text in a fixed buffer: formatting it allocates nothing.
struct ShortText {
    static constexpr std::size_t kCapacity = 32;
    std::array<char, kCapacity> chars{};
    std::size_t length = 0;

    const char* c_str() const { return chars.data(); }
    bool empty() const { return length == 0; }
    void append(char c);
    void append(const char* text);
    void append(const ShortText& text) { append(text.c_str()); }
};

struct ParameterInfo {
    const char* name;
    bool isSwitch;    // Spread and Sync.: the editor sets 0.0 or 1.0
    int editorScale;  // knob positions per unit value (0 for switches)
};

inline constexpr std::array<ParameterInfo, kNumParams> kParameters{{
    {"Delay", false, 100},
    {"Rate", false, 100},
    {"Depth", false, 100},
    {"Feedback", false, 200},
    {"Mix", false, 100},
    {"Level", false, 100},
    {"Spread", true, 0},
    {"Sync.", true, 0},
}};

// The unit label the host shows for every parameter.
inline constexpr const char* kParameterLabel = "%";

// The general number format with `precision` significant digits: positional from 0.0001 to
// below 10^precision, scientific ("5E-5") outside; halves go away from zero.
ShortText formatGeneral(double x, int precision);

// Sync. is on above one half, strictly.
inline bool syncIsOn(float syncValue) {
    return syncValue > 0.5f;
}

// The sweep rate text in sync mode for a sync rate of L/128 cycles per beat ("1/4", "8/4").
ShortText syncRateText(std::uint16_t syncNoteLength);

// The value text of parameter `index` for the eight `values` and the sync rate; empty for the
// switches and for an index outside 0..5.
ShortText parameterDisplayText(int index, const float values[kNumParams],
                               std::uint16_t syncNoteLength);

// The user's decimal separator, read once when the library is loaded.
char decimalSeparator();
// Reads the separator from the environment's LC_NUMERIC choice without touching the process
// locale; called once at load (and by tests after changing the environment).
void readDecimalSeparator();

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// The parameter set: one table that the host calls, the editor's labels, the command-line
// tool and the tests all read, and the value texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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
    bool isSwitch;        // Spread and Sync.: the editor sets 0.0 or 1.0
    int editorScale;      // knob positions per unit value (0 for switches)
    const char* symbol;   // the LV2 port symbol: saved in sessions and presets, never to change
    const char* mapping;  // what the value from 0 to 1 means, for hosts that show bare values
};

inline constexpr std::array<ParameterInfo, kNumParams> kParameters{{
    {"Delay", false, 100, "delay", "0.1 ms at 0, 1 ms at 0.5, 10 ms at 1, logarithmic"},
    {"Rate", false, 100, "rate",
     "0.05 Hz at 0, 0.707 Hz at 0.5, 10 Hz at 1, logarithmic; with Sync. on, nine tempo-related "
     "rates from 1/64 at 0 through 1/4 at 0.5 to 16/4 at 1, one per eighth"},
    {"Depth", false, 100, "depth", "sweep width: 0 % of the delay at 0, 100 % at 1, linear"},
    {"Feedback", false, 200, "feedback",
     "-100 % (inverted) at 0, none at 0.5, +100 % at 1, linear; band-limited to 100 Hz to 8 kHz"},
    {"Mix", false, 100, "mix", "direct against effect: 2:0 at 0, 1:1 at 0.5, 0:2 at 1, linear"},
    {"Level", false, 100, "level", "-24 dB at 0, 0 dB at 0.8, +6 dB at 1, linear in dB"},
    {"Spread", true, 0, "spread",
     "off at 0, on at 1: the right channel sweeps against the left; a value between scales the "
     "right channel's sweep by 1 - 2 x value"},
    {"Sync.", true, 0, "sync",
     "on above 0.5: the sweep locks to the host's tempo and song position; off at or below 0.5"},
}};

// A parameter value as the plug-in stores it: above 1 is 1; anything not at or above 0 (negative
// values and NaN) is 0.
inline float clampParameter(float value) {
    if (value > 1.0f) return 1.0f;
    if (!(value >= 0.0f)) return 0.0f;
    return value;
}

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

// A parameter value found from a text such as the panel shows.
struct TextValue {
    float value = 0.0f;     // the value from 0 to 1
    bool adjusted = false;  // its text names another value than the one typed (out of range, or
                            // between two values the text can show)
    ShortText text;         // its value text ("on" and "off" for the switches)
};

// The value of parameter `index` whose value text is nearest to `text`, for hosts and tools that
// take typed values: "2.5 ms", "2,5ms" and "2.5" for Delay; "-40 %" for Feedback; "1:1" (dry
// share first) for Mix; "-9 dB" for Level; "0.3 Hz" for Rate, or a note value ("1/8", "4/4")
// for its Sync. setting, whether or not Sync. is on; "on" and "off" for Spread and Sync. The unit
// may be left out; either decimal separator is taken, case is ignored. A number beyond the
// parameter's range gives the end of the range. `values` and `syncNoteLength` are the current
// values and sync rate, from which the note values follow (they depend on the tempo). Nothing
// for a text that names no value of the parameter, or for an index outside 0..7. Not for the
// audio thread (it formats texts).
std::optional<TextValue> parameterValueFromText(int index, const char* text,
                                                const float values[kNumParams],
                                                std::uint16_t syncNoteLength);

// The sync rate that the engine runs at for a Rate value and a tempo in beats per minute, as the
// plug-in reports it once a block has run with Sync. on.
std::uint16_t syncNoteLengthAt(float rate, double tempo);

// The user's decimal separator, read once when the library is loaded.
char decimalSeparator();
// Reads the separator from the environment's LC_NUMERIC choice without touching the process
// locale; called once at load (and by tests after changing the environment).
void readDecimalSeparator();

}  // namespace veltrim

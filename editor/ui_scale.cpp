// SPDX-License-Identifier: MIT
// Reading scale factors from texts and the environment.
#include "editor/ui_scale.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace veltrim::editor {
namespace {

// Reads scale factors and dots per inch from text. Both kinds of text are trimmed and go through
// the same decimal reader; parseScaleFactor then refuses values outside 1 to 3, while scaleForDpi
// limits them to that range. Settings that are unset or unusable come back as nothing, so the
// caller can turn to another source.
std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// A plain decimal number (digits, one point or comma), whatever the process locale.
std::optional<double> decimal(std::string_view text) {
    std::string digits(text);
    for (char& c : digits)
        if (c == ',') c = '.';
    // from_chars would accept a leading minus itself, so signs are refused here.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
    double value = 0.0;
    const char* end = digits.data() + digits.size();
    const auto [stop, code] = std::from_chars(digits.data(), end, value, std::chars_format::fixed);
    // Text left over after the number makes it invalid: "1.5x" stops at the x, and "1,000.5"
    // becomes "1.000.5" and stops at the second point. from_chars also reads "inf" and "nan",
    // which the last test refuses.
    if (code != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parseScaleFactor(std::string_view text) {
    const auto value = decimal(trimmed(text));
    if (!value || *value < 1.0 || *value > 3.0) return std::nullopt;
    return value;
}

std::optional<double> xftDpiFromResources(std::string_view resources) {
    constexpr std::string_view kName = "Xft.dpi:";
    std::optional<double> dpi;
    while (!resources.empty()) {
        const auto newline = resources.find('\n');
        const std::string_view line = resources.substr(0, newline);
        resources.remove_prefix(newline == std::string_view::npos ? resources.size() : newline + 1);
        if (line.substr(0, kName.size()) != kName) continue;
        // The last entry wins, as in the resource database.
        const auto value = decimal(trimmed(line.substr(kName.size())));
        // An unreadable, zero or negative entry leaves an earlier good value in place.
        if (value && *value > 0.0) dpi = value;
    }
    return dpi;
}

double scaleForDpi(double dpi) {
    const double factor = dpi / kBaseDpi;
    // Written as a negation so that NaN also gives 1.0. For example, 144 / 96 gives 1.5, while 72
    // / 96 = 0.75 is raised to 1.0.
    if (!(factor >= 1.0)) return 1.0;
    return factor > 3.0 ? 3.0 : factor;
}

std::optional<double> scaleOverride(std::string* invalid) {
    const char* text = std::getenv(kScaleVariable);
    if (!text || !*text) return std::nullopt;  // set to nothing: as if unset
    const auto factor = parseScaleFactor(text);
    // The caller's string is left untouched when the variable is unset, empty or valid.
    if (!factor && invalid) *invalid = text;
    return factor;
}

std::optional<double> gdkScale() {
    const char* text = std::getenv("GDK_SCALE");
    return text ? parseScaleFactor(text) : std::nullopt;
}

}  // namespace veltrim::editor

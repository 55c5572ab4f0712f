// SPDX-License-Identifier: MIT
// Value texts of the eight parameters and the general number format they use.
#include "plugin/parameters.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/flanger_math.h"

namespace veltrim {
namespace {

std::atomic<char> gDecimalSeparator{'.'};

// One text number the way the value texts show it: evaluated in double from the stored single
// value, then rounded to single before it is formatted.
double asStored(double x) {
    return static_cast<double>(static_cast<float>(x));
}

ShortText withUnit(double value, int precision, const char* unit) {
    ShortText text = formatGeneral(asStored(value), precision);
    text.append(unit);
    return text;
}

void appendUnsigned(ShortText& text, unsigned long long n) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) text.append(digits[--count]);
}

}  // namespace

void ShortText::append(char c) {
    if (length + 1 < kCapacity) {
        chars[length++] = c;
        chars[length] = 0;
    }
}

void ShortText::append(const char* text) {
    while (*text) append(*text++);
}

ShortText formatGeneral(double x, int precision) {
    ShortText text;
    if (x == 0.0 || std::isnan(x) || precision < 1) {
        text.append(std::isnan(x) ? "NaN" : "0");
        return text;
    }
    if (std::isinf(x)) {
        text.append(x < 0 ? "-INF" : "INF");
        return text;
    }
    if (precision > 17) precision = 17;

    // |x| to 18 significant digits, correctly rounded: d.ddddddddddddddddde±N. The separator
    // printf uses depends on the process locale, so only digits and the exponent are read.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.17e", std::fabs(x));
    int digits[18];
    int count = 0;
    const char* p = buffer;
    for (; *p && *p != 'e' && *p != 'E'; ++p)
        if (*p >= '0' && *p <= '9' && count < 18) digits[count++] = *p - '0';
    const int exponent10 = (*p == 'e' || *p == 'E') ? std::atoi(p + 1) : 0;
    int decimalExponent = exponent10 + 1;  // |x| ~ 0.d1d2... x 10^X

    // To `precision` digits, a half going up (away from zero).
    bool roundUp = count > precision && digits[precision] >= 5;
    int k = precision < count ? precision : count;
    if (roundUp) {
        int i = k - 1;
        while (i >= 0 && digits[i] == 9) digits[i--] = 0;
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = 1;  // carry out of the first digit
            for (int j = 1; j < k; ++j) digits[j] = 0;
            ++decimalExponent;
        }
    }
    while (k > 1 && digits[k - 1] == 0) --k;

    const char separator = decimalSeparator();
    if (x < 0) text.append('-');
    if (decimalExponent >= -3 && decimalExponent <= precision) {
        if (decimalExponent <= 0) {
            text.append('0');
            text.append(separator);
            for (int i = 0; i < -decimalExponent; ++i) text.append('0');
            for (int i = 0; i < k; ++i) text.append(static_cast<char>('0' + digits[i]));
        } else {
            for (int i = 0; i < decimalExponent; ++i)
                text.append(i < k ? static_cast<char>('0' + digits[i]) : '0');
            if (k > decimalExponent) {
                text.append(separator);
                for (int i = decimalExponent; i < k; ++i)
                    text.append(static_cast<char>('0' + digits[i]));
            }
        }
    } else {
        text.append(static_cast<char>('0' + digits[0]));
        if (k > 1) {
            text.append(separator);
            for (int i = 1; i < k; ++i) text.append(static_cast<char>('0' + digits[i]));
        }
        text.append('E');
        const int shown = decimalExponent - 1;
        if (shown < 0) text.append('-');
        appendUnsigned(text, static_cast<unsigned long long>(shown < 0 ? -shown : shown));
    }
    return text;
}

ShortText syncRateText(std::uint16_t syncNoteLength) {
    ShortText text;
    if (syncNoteLength == 0) {
        // The sweep stands still (no block in sync mode since the last reset, or the rate
        // wrapped to 0 at tempos near 1 beat per minute): zero cycles per beat.
        text.append("0/4");
    } else if (syncNoteLength < 128) {
        text.append("1/");
        appendUnsigned(text,
                       static_cast<unsigned long long>(std::nearbyint(128.0 / syncNoteLength)));
    } else {
        appendUnsigned(text,
                       static_cast<unsigned long long>(std::nearbyint(syncNoteLength / 32.0)));
        text.append("/4");
    }
    return text;
}

ShortText parameterDisplayText(int index, const float values[kNumParams],
                               std::uint16_t syncNoteLength) {
    const double v = index >= 0 && index < kNumParams ? static_cast<double>(values[index]) : 0.0;
    switch (index) {
        case kParamDelay:
            return withUnit(0.1 * std::pow(100.0, v), 3, " ms");
        case kParamRate:
            if (syncIsOn(values[kParamSync])) return syncRateText(syncNoteLength);
            return withUnit(0.05 * std::pow(200.0, v), 3, " Hz");
        case kParamDepth:
            return withUnit(100.0 * v, 3, " %");
        case kParamFeedback:
            return withUnit(200.0 * (v - 0.5), 3, " %");
        case kParamMix: {
            // Dry share first; 2v is exact and is formatted as computed.
            ShortText text = formatGeneral(asStored(2.0 - 2.0 * v), 2);
            text.append(':');
            text.append(formatGeneral(2.0 * v, 2));
            return text;
        }
        case kParamLevel:
            return withUnit(30.0 * v - 24.0, 2, " dB");
        default:
            return ShortText{};
    }
}

char decimalSeparator() {
    return gDecimalSeparator.load(std::memory_order_relaxed);
}

void readDecimalSeparator() {
    // newlocale with "" resolves LC_ALL, LC_NUMERIC and LANG from the environment the way
    // setlocale(LC_ALL, "") would, without changing the locale of the host process.
    char separator = '.';
    if (locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))) {
        const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
        if (radix && radix[0] != 0 && radix[1] == 0) separator = radix[0];
        freelocale(numeric);
    }
    gDecimalSeparator.store(separator, std::memory_order_relaxed);
}

}  // namespace veltrim

// --- Typed values --------------------------------------------------------------------------

namespace veltrim {
namespace {

std::string_view trim(std::string_view t) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!t.empty() && space(t.front())) t.remove_prefix(1);
    while (!t.empty() && space(t.back())) t.remove_suffix(1);
    return t;
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A signed decimal number at the start of `t` (either separator, an exponent as in "5E-5", a
// Unicode minus sign as the panel prints it), taken off `t`.
std::optional<double> takeNumber(std::string_view& t) {
    std::string chars;
    std::size_t i = 0;
    if (t.substr(0, 3) == "\xe2\x88\x92") {  // U+2212 MINUS SIGN
        chars += '-';
        i = 3;
    } else if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        if (t[0] == '-') chars += '-';
        i = 1;
    }
    bool digits = false, separator = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            chars += c;
            digits = true;
        } else if ((c == '.' || c == ',') && !separator) {
            chars += '.';
            separator = true;
        } else {
            break;
        }
    }
    if (!digits) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < t.size() && (t[j] == '-' || t[j] == '+')) exponent += t[j++];
        const std::size_t first = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') exponent += t[j++];
        if (j > first) {
            chars += exponent;
            i = j;
        }
    }
    double value = 0.0;
    const char* end = chars.data() + chars.size();
    const auto [stop, code] = std::from_chars(chars.data(), end, value);
    if (code != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    t.remove_prefix(i);
    return value;
}

// The whole text as one number, followed by nothing or by `unit` (any case, spaces before it).
std::optional<double> numberWithUnit(std::string_view t, std::string_view unit) {
    const auto value = takeNumber(t);
    if (!value) return std::nullopt;
    t = trim(t);
    if (!t.empty() && !sameWord(t, unit)) return std::nullopt;
    return value;
}

// "a/b" with positive a and b: a note value, in cycles per beat.
std::optional<double> noteValue(std::string_view t) {
    const auto slash = t.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view a = trim(t.substr(0, slash)), b = trim(t.substr(slash + 1));
    const auto over = takeNumber(a);
    const auto under = takeNumber(b);
    if (!over || !under || !a.empty() || !b.empty() || !(*over > 0.0) || !(*under > 0.0))
        return std::nullopt;
    return *over / *under;
}

// The first number of a value text (the one that the text's unit applies to).
double leadingNumber(const ShortText& text) {
    std::string_view t = text.c_str();
    return takeNumber(t).value_or(std::nan(""));
}

float clampedValue(double v) {
    return clampParameter(static_cast<float>(v));
}

// The display text of parameter `index` at `v`, the other values as given.
ShortText textAt(int index, float v, const float values[kNumParams], std::uint16_t L) {
    float copy[kNumParams];
    for (int i = 0; i < kNumParams; ++i) copy[i] = values[i];
    copy[index] = v;
    if (index == kParamRate) copy[kParamSync] = 0.0f;  // a rate in hertz: the free text
    return parameterDisplayText(index, copy, L);
}

bool sameText(const ShortText& a, const ShortText& b) {
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}

// The single float within 0..1 nearest to `start` (start itself first) for which `shows` holds,
// searched 512 steps either way.
template <class Shows>
std::optional<float> nearestShowing(float start, const Shows& shows) {
    const auto holds = [&](float v) { return v >= 0.0f && v <= 1.0f && shows(v); };
    if (holds(start)) return start;
    float up = start, down = start;
    for (int step = 0; step < 512; ++step) {
        down = std::nextafter(down, -1.0f);
        if (holds(down)) return down;
        up = std::nextafter(up, 2.0f);
        if (holds(up)) return up;
    }
    return std::nullopt;
}

// The value of a continuous parameter whose first number shows `wanted` (already inside the
// range), starting from `guess`: the guess when its text shows the number as `precision` digits
// give it, otherwise the nearest single float around it that does, if any does.
float valueShowing(int index, double wanted, int precision, float guess,
                   const float values[kNumParams], std::uint16_t L) {
    const double shown = leadingNumber(formatGeneral(wanted, precision));
    return nearestShowing(
               guess, [&](float v) { return leadingNumber(textAt(index, v, values, L)) == shown; })
        .value_or(guess);
}

}  // namespace

std::uint16_t syncNoteLengthAt(float rate, double tempo) {
    return flanger::syncNoteLength(rate, tempo);
}

std::optional<TextValue> parameterValueFromText(int index, const char* typed,
                                                const float values[kNumParams],
                                                std::uint16_t syncNoteLength) {
    if (!typed || index < 0 || index >= kNumParams) return std::nullopt;
    const std::string_view t = trim(typed);
    TextValue result;
    const auto finish = [&](float v, double typedNumber) {
        result.value = v;
        result.text = textAt(index, v, values, syncNoteLength);
        result.adjusted = leadingNumber(result.text) != typedNumber;
        return result;
    };

    switch (index) {
        case kParamSpread:
        case kParamSync:
            if (sameWord(t, "on") || sameWord(t, "off")) {
                result.value = sameWord(t, "on") ? 1.0f : 0.0f;
                result.text.append(sameWord(t, "on") ? "on" : "off");
                return result;
            }
            return std::nullopt;

        case kParamMix: {
            const auto colon = t.find(':');
            if (colon == std::string_view::npos) return std::nullopt;
            std::string_view a = trim(t.substr(0, colon)), b = trim(t.substr(colon + 1));
            const auto dry = takeNumber(a);
            const auto wet = takeNumber(b);
            if (!dry || !wet || !a.empty() || !b.empty() || *dry < 0.0 || *wet < 0.0 ||
                *dry + *wet <= 0.0)
                return std::nullopt;
            // The text as the panel would write these two shares. Each share's two digits
            // stand for an interval of values; a value in both shows the text. Without one, the
            // shares' ratio.
            ShortText wanted = formatGeneral(*dry, 2);
            wanted.append(':');
            wanted.append(formatGeneral(*wet, 2));
            const auto halfUnit = [](double share) {
                return share > 0.0 ? 0.5 * std::pow(10.0, std::floor(std::log10(share)) - 1.0)
                                   : 0.0;
            };
            const double wetShown = leadingNumber(formatGeneral(*wet, 2));
            const double dryShown = leadingNumber(formatGeneral(*dry, 2));
            const double low = std::max((wetShown - halfUnit(wetShown)) / 2.0,
                                        1.0 - (dryShown + halfUnit(dryShown)) / 2.0);
            const double high = std::min((wetShown + halfUnit(wetShown)) / 2.0,
                                         1.0 - (dryShown - halfUnit(dryShown)) / 2.0);
            const auto shows = [&](float v) {
                return sameText(textAt(index, v, values, syncNoteLength), wanted);
            };
            const float ratio = clampedValue(*wet / (*dry + *wet));
            const float chosen =
                low <= high
                    ? nearestShowing(clampedValue((low + high) / 2.0), shows).value_or(ratio)
                    : ratio;
            result.value = chosen;
            result.text = textAt(index, chosen, values, syncNoteLength);
            result.adjusted = !sameText(result.text, wanted);
            return result;
        }

        case kParamRate:
            if (const auto cycles = noteValue(t)) {
                // Nine note values, one per eighth of the scale: 2^n x M / 128 cycles per beat,
                // M from the tempo (known from the current sync rate; 2 from 96 to 191 beats per
                // minute).
                int current = static_cast<int>(std::nearbyint(8.0 * values[kParamRate]));
                current = current < 0 ? 0 : current > 8 ? 8 : current;
                double multiplier = 2.0;
                if (syncNoteLength != 0 && syncNoteLength % (1u << current) == 0)
                    multiplier = syncNoteLength >> current;
                int best = 0;
                double bestDistance = 1e300;
                for (int n = 0; n <= 8; ++n) {
                    const double distance = std::fabs(std::log2(std::ldexp(multiplier, n) / 128.0) -
                                                      std::log2(*cycles));
                    if (distance < bestDistance - 1e-12) {
                        best = n;
                        bestDistance = distance;
                    }
                }
                const double length = std::ldexp(multiplier, best);
                result.value = static_cast<float>(best / 8.0);
                result.text =
                    syncRateText(static_cast<std::uint16_t>(length <= 65535.0 ? length : 0.0));
                result.adjusted = bestDistance > 1e-9;
                return result;
            }
            if (const auto hz = numberWithUnit(t, "Hz")) {
                const double v = *hz > 0.0 ? std::log(*hz / 0.05) / std::log(200.0) : 0.0;
                const float guess = clampedValue(v);
                return finish(guess > 0.0f && guess < 1.0f
                                  ? valueShowing(index, *hz, 3, guess, values, syncNoteLength)
                                  : guess,
                              *hz);
            }
            return std::nullopt;

        default:
            break;
    }

    // The four plain numbers: the unit, the inverse of the mapping, the digits shown.
    struct Mapping {
        const char* unit;
        int precision;
        double (*inverse)(double);
    };
    static constexpr Mapping kMappings[] = {
        {"ms", 3, [](double ms) { return ms > 0.0 ? std::log(ms / 0.1) / std::log(100.0) : 0.0; }},
        {"Hz", 3, nullptr},
        {"%", 3, [](double percent) { return percent / 100.0; }},
        {"%", 3, [](double percent) { return percent / 200.0 + 0.5; }},
        {":", 2, nullptr},
        {"dB", 2, [](double dB) { return (dB + 24.0) / 30.0; }},
    };
    const Mapping& m = kMappings[index];
    const auto number = numberWithUnit(t, m.unit);
    if (!number) return std::nullopt;
    // Aim at the middle of the digits shown, so that rounding to single cannot cross into the
    // neighbouring text.
    const double middle = leadingNumber(formatGeneral(*number, m.precision));
    const float guess = clampedValue(m.inverse(std::isfinite(middle) ? middle : *number));
    const float v = guess > 0.0f && guess < 1.0f
                        ? valueShowing(index, *number, m.precision, guess, values, syncNoteLength)
                        : guess;
    return finish(v, *number);
}

}  // namespace veltrim

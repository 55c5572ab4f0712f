// SPDX-License-Identifier: MIT
// Value texts of the eight parameters and the general number format they use.
#include "plugin/parameters.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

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

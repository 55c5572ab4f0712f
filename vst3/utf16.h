// SPDX-License-Identifier: MIT
// Conversions between the plug-in's UTF-8 texts and VST 3's UTF-16 strings, for the plug-in and
// for test hosts. Control thread (nothing here runs on the audio thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrim::vst3text {

// Copies the UTF-8 `text` into `out` (room for `capacity` units, capacity > 0), cut at a whole
// character so that it fits with its terminating zero. Invalid bytes become U+FFFD.
inline void toUtf16(const char* text, char16_t* out, std::size_t capacity) {
    if (!out || capacity == 0) return;
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        // The lead byte gives the number of continuation bytes and the code's first bits.
        std::uint32_t code = 0xFFFD;
        int extra = 0;
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1Fu;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0Fu;
            extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07u;
            extra = 3;
        }
        int read = 0;
        for (; read < extra && (*p & 0xC0) == 0x80; ++read, ++p) code = (code << 6) | (*p & 0x3Fu);
        // Stray continuation bytes, cut sequences, overlong forms, surrogates, beyond U+10FFFF.
        constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if ((lead >= 0x80 && extra == 0) || read < extra || code < kSmallest[extra] ||
            code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            code = 0xFFFD;
        const std::size_t units = code >= 0x10000 ? 2 : 1;
        if (n + units >= capacity) break;
        if (units == 2) {
            code -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (code >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(code);
        }
    }
    out[n] = 0;
}

// The UTF-16 `text` (zero-terminated, at most `capacity` units read) as UTF-8. Unpaired
// surrogates become U+FFFD.
inline std::string toUtf8(const char16_t* text, std::size_t capacity = 128) {
    std::string out;
    if (!text) return out;
    for (std::size_t i = 0; i < capacity && text[i]; ++i) {
        std::uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < capacity && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace veltrim::vst3text

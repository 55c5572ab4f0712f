// SPDX-License-Identifier: MIT
// Test names from the descriptions in the tables of cases.
#pragma once

#include <cctype>
#include <string>

namespace veltrim {

// "one byte short" -> "one_byte_short": GoogleTest allows letters, digits and underscores.
inline std::string caseName(const char* description) {
    std::string name;
    for (const char* c = description; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

}  // namespace veltrim

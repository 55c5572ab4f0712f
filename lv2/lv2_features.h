// SPDX-License-Identifier: MIT
// The host's feature list, as both LV2 libraries read it.
#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

namespace veltrim::lv2 {

// The data of the feature named `uri`, or null when the host offers none (or no list at all).
inline const void* feature(const LV2_Feature* const* features, const char* uri) {
    if (!features) return nullptr;
    for (const LV2_Feature* const* f = features; *f; ++f)
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

}  // namespace veltrim::lv2

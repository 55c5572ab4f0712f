// SPDX-License-Identifier: MIT
// The host's feature list, as both LV2 libraries read it.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <optional>

namespace veltrim::lv2 {

// The data of the feature named `uri`, or null when the host offers none (or no list at all).
inline const void* feature(const LV2_Feature* const* features, const char* uri) {
    if (!features) return nullptr;
    for (const LV2_Feature* const* f = features; *f; ++f)
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

// The host's option `key` (options:options, named through urid:map), where it gives one of
// `type` with the size of T.
template <class T>
std::optional<T> option(const LV2_Feature* const* features, const char* key, const char* type) {
    const auto* options =
        static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    if (!options || !map || !map->map) return std::nullopt;
    const LV2_URID wantedKey = map->map(map->handle, key);
    const LV2_URID wantedType = map->map(map->handle, type);
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->key == wantedKey && o->type == wantedType && o->size == sizeof(T) && o->value) {
            T value;
            std::memcpy(&value, o->value, sizeof value);
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace veltrim::lv2

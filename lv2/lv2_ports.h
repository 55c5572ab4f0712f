// SPDX-License-Identifier: MIT
// The LV2 edition's identity and port layout, shared by the DSP library, the UI library and the
// generator of the bundle's Turtle files. URIs and symbols are saved in sessions and presets:
// they never change once released.
#pragma once

#include <cstdint>

#include "engine/params.h"

namespace veltrim::lv2 {

inline constexpr const char* kPluginUri = "https://quellmar.audio/lv2/veltrim-flanger";
inline constexpr const char* kUiUri = "https://quellmar.audio/lv2/veltrim-flanger#ui";
// A factory preset's URI is the plug-in URI, "#program" and the program number from 00 to 15.
inline constexpr const char* kPresetUriPrefix =
    "https://quellmar.audio/lv2/veltrim-flanger#program";

inline constexpr const char* kDspBinary = "veltrim-flanger.so";
inline constexpr const char* kUiBinary = "veltrim-flanger-ui.so";

// Port indices. The eight controls follow the parameter order, from index kPortFirstControl.
enum Port : std::uint32_t {
    kPortInL = 0,
    kPortInR,
    kPortOutL,
    kPortOutR,
    kPortFirstControl,
    kPortControl = kPortFirstControl + kNumParams,  // atom input: the host's time:Position
    kPortSyncNote,                                  // control output: the sync rate L
    kNumPorts
};

inline constexpr std::uint32_t controlPort(int parameter) {
    return kPortFirstControl + static_cast<std::uint32_t>(parameter);
}

}  // namespace veltrim::lv2

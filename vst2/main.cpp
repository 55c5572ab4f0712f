// SPDX-License-Identifier: MIT
// The library's entry point, the one symbol a host looks up.
#include <new>

#include "vst2/aplugin.h"

namespace {

vst2::AEffect* createPlugin(vst2::audioMasterCallback audioMaster) {
    if (!audioMaster) return nullptr;
    if (audioMaster(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    auto* plugin = new (std::nothrow) veltrim::APlugin(audioMaster);
    return plugin ? plugin->getAeffect() : nullptr;
}

}  // namespace

// Exported as `main`, the name every Linux host falls back to. A C++ function cannot be called
// main unless it returns int, so the symbol gets its name from the assembler label.
extern "C" __attribute__((visibility("default"))) vst2::AEffect* veltrimPluginMain(
    vst2::audioMasterCallback audioMaster) __asm__("main");

extern "C" vst2::AEffect* veltrimPluginMain(vst2::audioMasterCallback audioMaster) {
    try {
        return createPlugin(audioMaster);
    } catch (...) {
        return nullptr;
    }
}

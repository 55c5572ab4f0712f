// SPDX-License-Identifier: MIT
// What the CLAP tests share: the built CLAP library and the VST 2 library, each loaded once per
// test program as a host loads it, and the id and texts that hosts save against.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/claphost/clap_host.h"
#include "tools/host/test_host.h"

namespace veltrim::claptest {

// Written out rather than taken from the library's headers: sessions are saved against it.
inline constexpr const char* kPluginId = "audio.quellmar.veltrim-flanger";
inline constexpr std::uint32_t kProgramId = 8;
inline constexpr int kPrograms = 16;

// Two instances differ only through their anti-denormal noise, which each seeds from the clock:
// the same input through two of them differs by no more than this (tests/python/render_checks.py
// derives the bound). Everything else is bit for bit.
inline constexpr float kNoiseTolerance = 1e-5f;

inline const claphost::ClapLibrary& clapLibrary() {
    static std::unique_ptr<claphost::ClapLibrary> library = [] {
        std::string error;
        auto loaded = claphost::ClapLibrary::load(
            claphost::clapPathFromEnvironment(VELTRIM_CLAP_PLUGIN_DEFAULT), &error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    if (!library) std::abort();
    return *library;
}

inline std::string clapPath() {
    return claphost::clapPathFromEnvironment(VELTRIM_CLAP_PLUGIN_DEFAULT);
}

inline const host::PluginLibrary& vst2Library() {
    static std::unique_ptr<host::PluginLibrary> library = [] {
        std::string error;
        auto loaded = host::PluginLibrary::load(
            host::pluginPathFromEnvironment(VELTRIM_PLUGIN_DEFAULT), &error);
        if (!loaded) ADD_FAILURE() << error;
        return loaded;
    }();
    if (!library) std::abort();
    return *library;
}

// A VST 2 instance switched on at `rate`, as a host starts one.
inline std::unique_ptr<host::HostedPlugin> startedVst2(float rate, int blockSize = 4096) {
    auto plugin = std::make_unique<host::HostedPlugin>(vst2Library());
    EXPECT_TRUE(plugin->valid());
    plugin->setSampleRate(rate);
    plugin->setBlockSize(blockSize);
    plugin->mainsChanged(true);
    return plugin;
}

// The VST 2 edition's text for the current value of `index`: its display, then its label.
inline std::string vst2Text(host::HostedPlugin& plugin, int index) {
    const std::string display = plugin.parameterDisplay(index);
    const std::string label = plugin.parameterLabel(index);
    return display.empty() ? label : display + " " + label;
}

}  // namespace veltrim::claptest

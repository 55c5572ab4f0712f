// SPDX-License-Identifier: MIT
// The descriptor, the plug-in factory and the entry's functions.
#include "clap/clap_entry.h"

#include <cstring>

#include "clap/clap_plugin.h"
#include "clap/plugin-factory.h"

#ifndef VELTRIM_VERSION
#error "VELTRIM_VERSION must name the project's version"
#endif

namespace veltrim::clap {
namespace {

// Gives a host the way in to the flanger: it asks entryGetFactory() for the factory by id, reads
// the single descriptor there, and hands that descriptor's id back to createPlugin(), which builds
// a new ClapFlanger on each call. The tables are constants that hold no instance, so several
// plug-ins can exist side by side. Code that links the plug-in takes the same route through
// linkedEntry().
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_FLANGER,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    kPluginId,
    kEffectName,
    kVendorName,
    "https://quellmar.audio",
    "",
    "",
    VELTRIM_VERSION,
    "A stereo flanger: a short, slowly swept delay with band-limited feedback",
    const_cast<const char**>(kFeatures),
};

std::uint32_t pluginCount(const clap_plugin_factory_t*) {
    return 1;
}

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*,
                                                 std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

// Nothing here keeps the new instance: the host owns it through the returned clap_plugin_t and
// ends it with that table's destroy.
const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                  const char* pluginId) {
    if (!host || !pluginId || std::strcmp(pluginId, kPluginId) != 0) return nullptr;
    if (!clap_version_is_compatible(host->clap_version)) return nullptr;
    // An exception must not cross the C interface, so a failed construction reaches the host as
    // null.
    try {
        return (new ClapFlanger(host))->clapPlugin();
    } catch (...) {
        return nullptr;
    }
}

const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};

const clap_plugin_entry_t kEntry = {CLAP_VERSION_INIT, entryInit, entryDeinit, entryGetFactory};

}  // namespace

const clap_plugin_descriptor_t& descriptor() noexcept {
    return kDescriptor;
}

bool entryInit(const char*) noexcept {
    return true;
}

void entryDeinit() noexcept {}

const void* entryGetFactory(const char* factoryId) noexcept {
    if (factoryId && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &kFactory;
    return nullptr;
}

const clap_plugin_entry_t& linkedEntry() noexcept {
    return kEntry;
}

}  // namespace veltrim::clap

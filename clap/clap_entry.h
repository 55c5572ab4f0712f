// SPDX-License-Identifier: MIT
// The CLAP entry's functions and the plug-in factory, apart from the exported symbol itself
// (entry.cpp), so that tests and the fuzzer can link the plug-in's code and call it as a host.
#pragma once

#include "clap/entry.h"

namespace veltrim::clap {

// What the library's clap_entry holds. Safe in any order and again: the plug-in keeps no
// library-wide state between init and deinit.
bool entryInit(const char* pluginPath) noexcept;
void entryDeinit() noexcept;
const void* entryGetFactory(const char* factoryId) noexcept;

// clap_entry's contents, for code that links the plug-in rather than loading it.
const clap_plugin_entry_t& linkedEntry() noexcept;

}  // namespace veltrim::clap

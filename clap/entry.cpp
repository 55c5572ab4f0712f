// SPDX-License-Identifier: MIT
// The one symbol the library exports: the entry a CLAP host looks up after dlopen.
#include "clap/clap_entry.h"

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT, veltrim::clap::entryInit, veltrim::clap::entryDeinit,
    veltrim::clap::entryGetFactory};

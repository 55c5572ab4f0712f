// SPDX-License-Identifier: MIT
// The editor's host seam for a panel that runs in the plug-in's own process: it reads the values
// and the sync rate straight from the core. Each format derives from it and says how an edit
// reaches its host.
#pragma once

#include <cstdint>

#include "editor/editor_host.h"
#include "plugin/plugin_core.h"

namespace veltrim {

class CoreEditorHost : public EditorHost {
  public:
    // The core outlives this seam; it need not be constructed yet, only before the first call.
    explicit CoreEditorHost(PluginCore& core) : pluginCore(core) {}

    float editorParameter(int index) const override {
        return index >= 0 && index < kNumParams
                   ? pluginCore.parameters()[static_cast<std::size_t>(index)].load(
                         std::memory_order_relaxed)
                   : 0.0f;
    }
    std::uint16_t editorSyncNoteLength() const override { return pluginCore.syncNoteLength(); }

  protected:
    PluginCore& core() { return pluginCore; }
    const PluginCore& core() const { return pluginCore; }

  private:
    PluginCore& pluginCore;
};

}  // namespace veltrim

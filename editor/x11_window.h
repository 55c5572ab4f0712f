// SPDX-License-Identifier: MIT
// The editor window on X11: our own xcb connection per window, a borderless child of the host's
// window with the parent's depth and visual, drawn through cairo's xcb surface. Errors on our
// connection stay on it: they never reach the host's error handler or end the process.
#pragma once

#include "editor/native_window.h"

namespace veltrim::editor {

class X11WindowSystem final : public WindowSystem {
  public:
    // Connects to the display named by DISPLAY; answers null when there is none, when `parent`
    // is not a window on it, or when any request fails (and then leaves nothing behind).
    std::unique_ptr<NativeWindow> createChild(std::uintptr_t parent, int width,
                                              int height) override;
    // Xft.dpi from the resource database of the display named by DISPLAY (what xrdb loads into
    // the first screen's RESOURCE_MANAGER property).
    std::optional<double> displayDpi() override;
};

}  // namespace veltrim::editor

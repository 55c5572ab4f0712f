// SPDX-License-Identifier: MIT
// The editor's view of the window system: a child window inside the host's window that reports
// mouse and expose events and shows a composed image. The X11 implementation is
// x11_window.h; tests put a stand-in behind the same interface to run without a screen.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "editor/geometry.h"

namespace veltrim::editor {

// What a window reports while its events are pumped. Coordinates are window pixels.
class WindowEvents {
  public:
    virtual ~WindowEvents() = default;
    virtual void exposed(Rect area) = 0;
    // X11 button numbers 1 to 3 and above; the wheel (4 to 7) is not reported.
    virtual void pointerPressed(int button, Point p) = 0;
    virtual void pointerReleased(int button, Point p) = 0;
    virtual void pointerMoved(Point p) = 0;
};

class NativeWindow {
  public:
    virtual ~NativeWindow() = default;
    // False once the window can no longer be used: its connection broke (the server went away)
    // or its parent was destroyed. A dead window is still safe to destroy.
    virtual bool alive() const = 0;
    // Hands every event queued so far to `events`, without waiting for more.
    virtual void pumpEvents(WindowEvents& events) = 0;
    // Copies `area` of `image` (the window's size, same coordinates) to the screen.
    virtual void present(cairo_surface_t* image, Rect area) = 0;
    virtual void moveTo(Point topLeft) = 0;
    // Gives the window a new size in device pixels; a window that cannot change keeps its own.
    virtual void resize(int /*width*/, int /*height*/) {}
    // The window system's id of the window (an X11 window id), for hosts that embed it by id.
    virtual std::uintptr_t id() const { return 0; }
    // The file descriptor that becomes readable when events arrive, for hosts that run the
    // panel from their own event loop; -1 when there is none.
    virtual int eventFd() const { return -1; }
};

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    // A mapped child window of `parent` (an X11 window id) at (0, 0), `width` by `height`;
    // null when none can be made (no display, an invalid parent). UI thread.
    virtual std::unique_ptr<NativeWindow> createChild(std::uintptr_t parent, int width,
                                                      int height) = 0;
    // The dots per inch that the display asks of programs (X11: the Xft.dpi resource), when it
    // names any. UI thread.
    virtual std::optional<double> displayDpi() { return std::nullopt; }
};

}  // namespace veltrim::editor

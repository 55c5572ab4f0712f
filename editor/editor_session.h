// SPDX-License-Identifier: MIT
// The editor's life in a host's window, whatever the plug-in format: it owns the panel while one
// exists and a mirror of the parameter values that outlives every panel, so that an update from
// the audio thread never writes into a panel that is being destroyed. Each format's bridge (the
// VST 2 editor, the LV2 UI) drives it from its host's calls.
//
// The panel's scale factor (device pixels per panel pixel, 1 to 3) comes, first to last, from
// the environment variable VELTRIM_UI_SCALE when it holds a number from 1 to 3 (any other text
// is ignored, with one line on stderr); from the host, through setScaleFactor; for a format
// whose host passes none (VST 2), from the display: the X resource Xft.dpi (96 is 1x), then
// GDK_SCALE; otherwise 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "editor/clock.h"
#include "editor/editor_host.h"
#include "editor/editor_window.h"
#include "editor/native_window.h"
#include "engine/params.h"

namespace veltrim {

class EditorSession {
  public:
    // The editor on the X11 display named by DISPLAY, timed by the monotonic clock.
    explicit EditorSession(EditorHost& host);
    // The editor over another window system and clock (tests); both outlive the session.
    EditorSession(EditorHost& host, editor::WindowSystem& windows, const editor::TimeSource& clock);
    ~EditorSession();
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    // UI thread. Makes the panel inside the X11 window `parent` (or reuses the open one); false,
    // with nothing changed, when no window can be made (no display, an invalid parent).
    bool open(std::uintptr_t parent);
    // UI thread. The last close destroys the panel; a close too many is ignored.
    void close();
    // UI thread: copies the sync rate into the panel and runs its event loop once (events, the
    // refresh timer, the knobs' press repetition, one repaint).
    void idle();
    // Any thread, audio thread included: a few word stores into the mirror, nothing else.
    void update();

    // For hosts that run the panel from their own event loop instead of an idle call: the file
    // descriptor that becomes readable when the panel has events (-1 without a panel), and the
    // period at which a timer must call idle for the refresh and the knobs' press repetition.
    int eventFd() const { return editorWindow ? editorWindow->eventFd() : -1; }
    static constexpr int kPumpIntervalMs = 50;

    // Whether no panel is open, so that nothing may notify one. Any thread.
    bool closed() const { return !windowExists.load(std::memory_order_relaxed); }

    // UI thread, before open or while open. The host's scale factor, limited to 1..3 (NaN is
    // ignored); an open panel takes the new size at once (its native window is resized; the
    // format tells its host of the new width() and height()). Answers whether the host's factor
    // is the one in use (VELTRIM_UI_SCALE wins over it).
    bool setScaleFactor(double factor);
    // UI thread, before open. Without a factor from the host, take the display's (Xft.dpi, then
    // GDK_SCALE), read again at each open.
    void useDisplayScale(bool use) { displayScale = use; }
    // UI thread. The factor in use: the open panel's, or the one the next open will start from,
    // so that a host that asks the size first is told the size that opens.
    double scaleFactor() const;
    // UI thread. The panel's size in device pixels: 610 by 130 times scaleFactor(), rounded.
    int width() const;
    int height() const;

    // Inspection.
    int currentOpenCount() const { return openCount; }
    TPluginEditorWindow* window() const { return editorWindow.get(); }
    std::uintptr_t parent() const { return parentWindow; }

  private:
    void destroyWindow();
    // The factor from the environment, the host or the display, in that order.
    double resolveScale() const;

    EditorHost& host;
    std::unique_ptr<editor::WindowSystem> ownWindows;
    std::unique_ptr<editor::TimeSource> ownClock;
    editor::WindowSystem* windows;
    const editor::TimeSource* clock;

    int openCount = 0;
    std::unique_ptr<TPluginEditorWindow> editorWindow;
    std::uintptr_t parentWindow = 0;

    // The panel's paramMirror. Written by update on any thread and by the panel's handlers.
    ParamArray mirror{};
    // Whether update may write: set once a panel has its mirror, cleared before it goes.
    std::atomic<bool> windowExists{false};

    double hostScale = 0.0;  // 0: the host gave none
    bool displayScale = false;
    mutable bool warnedScale = false;  // about an unusable VELTRIM_UI_SCALE, once per session
    mutable double lastScale = 0.0;    // 0: not yet resolved
};

}  // namespace veltrim

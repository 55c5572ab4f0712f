// SPDX-License-Identifier: MIT
// The editor's life in a host's window, whatever the plug-in format: it owns the panel while one
// exists and a mirror of the parameter values that outlives every panel, so that an update from
// the audio thread never writes into a panel that is being destroyed. Each format's bridge (the
// VST 2 editor, the LV2 UI) drives it from its host's calls.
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

    // Whether the panel is closed, so that nothing may notify it. Any thread.
    bool closed() const { return closedFlag.load(std::memory_order_relaxed); }

    // Inspection.
    int currentOpenCount() const { return openCount; }
    TPluginEditorWindow* window() const { return editorWindow.get(); }
    std::uintptr_t parent() const { return parentWindow; }

  private:
    void destroyWindow();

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
    // Set from the last close until the next open.
    std::atomic<bool> closedFlag{false};
};

}  // namespace veltrim

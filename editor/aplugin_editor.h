// SPDX-License-Identifier: MIT
// The editor bridge that the host drives: size, open, idle, close. It owns the window while one
// exists and a mirror of the parameter values that outlives every window, so that an update
// from the audio thread never writes into a window that is being destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "editor/clock.h"
#include "editor/editor_host.h"
#include "editor/editor_window.h"
#include "editor/native_window.h"
#include "engine/params.h"
#include "vst2/audioeffect.h"

namespace veltrim {

class APluginEditor : public vst2::AEffEditor {
  public:
    // The editor on the X11 display named by DISPLAY, timed by the monotonic clock.
    APluginEditor(vst2::AudioEffect* effect, EditorHost& host);
    // The editor over another window system and clock (tests); both outlive the bridge.
    APluginEditor(vst2::AudioEffect* effect, EditorHost& host, editor::WindowSystem& windows,
                  const editor::TimeSource& clock);
    ~APluginEditor() override;

    // UI thread. Hands out the same rectangle for the bridge's life: all 0 before any window,
    // 610 by 130 while one exists, the last size read afterwards.
    bool getRect(vst2::ERect** rect) override;
    // UI thread. Makes the window inside the X11 window `ptr` (or reuses the open one); false,
    // with nothing changed, when no window can be made (no display, an invalid parent).
    bool open(void* ptr) override;
    // UI thread. The last close destroys the window; a close too many is ignored.
    void close() override;
    // UI thread: copies the sync rate into the window and runs the window's event loop once
    // (events, the refresh timer, the knobs' press repetition, one repaint).
    void idle() override;
    // Any thread, audio thread included: a few word stores into the mirror, nothing else.
    void update() override;

    // Inspection.
    int currentOpenCount() const { return openCount; }
    TPluginEditorWindow* window() const { return editorWindow.get(); }
    void* parent() const { return parentWindow; }

  private:
    void destroyWindow();

    EditorHost& host;
    std::unique_ptr<editor::WindowSystem> ownWindows;
    std::unique_ptr<editor::TimeSource> ownClock;
    editor::WindowSystem* windows;
    const editor::TimeSource* clock;

    vst2::ERect editorRect{};
    int openCount = 0;
    std::unique_ptr<TPluginEditorWindow> editorWindow;
    void* parentWindow = nullptr;

    // The window's paramMirror. Written by update on any thread and by the window's handlers.
    ParamArray mirror{};
    // Whether update may write: set once a window has its mirror, cleared before it goes.
    std::atomic<bool> windowExists{false};
};

}  // namespace veltrim

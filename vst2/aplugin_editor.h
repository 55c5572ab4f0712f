// SPDX-License-Identifier: MIT
// The VST 2 editor bridge that the host drives through the editor opcodes: size, open, idle,
// close, and update from setParameter. It hands each call to the editor session. VST 2 passes no
// scale factor, so the panel takes the display's (Xft.dpi, then GDK_SCALE; VELTRIM_UI_SCALE
// overrides both).
#pragma once

#include <cstdint>

#include "editor/editor_session.h"
#include "vst2/audioeffect.h"

namespace veltrim {

class APluginEditor : public vst2::AEffEditor {
  public:
    // The editor on the X11 display named by DISPLAY, timed by the monotonic clock.
    APluginEditor(vst2::AudioEffect* effect, EditorHost& host)
        : vst2::AEffEditor(effect), session(host) {
        session.useDisplayScale(true);
    }
    // The editor over another window system and clock (tests); both outlive the bridge.
    APluginEditor(vst2::AudioEffect* effect, EditorHost& host, editor::WindowSystem& windows,
                  const editor::TimeSource& clock)
        : vst2::AEffEditor(effect), session(host, windows, clock) {
        session.useDisplayScale(true);
    }

    // UI thread. Hands out the same rectangle for the bridge's life: all 0 before any window,
    // 610 by 130 times the scale factor while one exists, the last size read afterwards.
    bool getRect(vst2::ERect** rect) override;
    // UI thread. Makes the window inside the X11 window `ptr` (or reuses the open one); false,
    // with nothing changed, when no window can be made (no display, an invalid parent).
    bool open(void* ptr) override { return session.open(reinterpret_cast<std::uintptr_t>(ptr)); }
    // UI thread. The last close destroys the window; a close too many is ignored.
    void close() override { session.close(); }
    // UI thread: the sync rate into the window, and one turn of its event loop.
    void idle() override { session.idle(); }
    // Any thread, audio thread included: a few word stores into the mirror, nothing else.
    void update() override { session.update(); }

    // Inspection.
    int currentOpenCount() const { return session.currentOpenCount(); }
    bool closed() const { return session.closed(); }
    TPluginEditorWindow* window() const { return session.window(); }
    void* parent() const { return reinterpret_cast<void*>(session.parent()); }
    double scaleFactor() const { return session.scaleFactor(); }

  private:
    EditorSession session;
    vst2::ERect editorRect{};
};

}  // namespace veltrim

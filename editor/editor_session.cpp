// SPDX-License-Identifier: MIT
// The editor session's state machine: open counting, the panel's life, the mirror.
#include "editor/editor_session.h"

#include "editor/x11_window.h"

namespace veltrim {

EditorSession::EditorSession(EditorHost& host)
    : host(host),
      ownWindows(std::make_unique<editor::X11WindowSystem>()),
      ownClock(std::make_unique<editor::SteadyTimeSource>()),
      windows(ownWindows.get()),
      clock(ownClock.get()) {}

EditorSession::EditorSession(EditorHost& host, editor::WindowSystem& windows,
                             const editor::TimeSource& clock)
    : host(host), windows(&windows), clock(&clock) {}

EditorSession::~EditorSession() {
    if (editorWindow) {
        closedFlag.store(true, std::memory_order_relaxed);
        destroyWindow();
    }
}

bool EditorSession::open(std::uintptr_t parent) {
    // A window whose server or parent has gone is of no use; a new one takes its place.
    if (editorWindow && !editorWindow->alive()) destroyWindow();

    parentWindow = parent;
    ++openCount;
    if (openCount == 1 || !editorWindow) {
        auto native =
            windows->createChild(parent, TPluginEditorWindow::kWidth, TPluginEditorWindow::kHeight);
        if (!native) {
            // Nothing was opened, so nothing is counted and no close is owed.
            --openCount;
            parentWindow = 0;
            return false;
        }
        editorWindow = std::make_unique<TPluginEditorWindow>(mirror, std::move(native));
        editorWindow->moveTo({0, 0});
        for (int i = 0; i < kNumParams; ++i)
            mirror[static_cast<std::size_t>(i)].store(host.editorParameter(i),
                                                      std::memory_order_relaxed);
        editorWindow->plugin = &host;
        windowExists.store(true, std::memory_order_relaxed);
    }
    closedFlag.store(false, std::memory_order_relaxed);
    editorWindow->setUpdaterEnabled(true, clock->now());
    editorWindow->UpdaterTimer();
    // One repaint after the first timer run, so that the first picture already shows the
    // current values.
    editorWindow->repaint();
    return true;
}

void EditorSession::close() {
    if (--openCount < 0) openCount = 0;
    if (openCount == 0) {
        closedFlag.store(true, std::memory_order_relaxed);
        destroyWindow();
    }
}

void EditorSession::idle() {
    if (closedFlag.load(std::memory_order_relaxed) || !editorWindow) return;
    editorWindow->syncNoteMirror = host.editorSyncNoteLength();
    editorWindow->idle(clock->now());
}

void EditorSession::update() {
    if (closedFlag.load(std::memory_order_relaxed) || !windowExists.load(std::memory_order_relaxed))
        return;
    for (int i = 0; i < kNumParams; ++i)
        mirror[static_cast<std::size_t>(i)].store(host.editorParameter(i),
                                                  std::memory_order_relaxed);
}

void EditorSession::destroyWindow() {
    windowExists.store(false, std::memory_order_relaxed);
    editorWindow.reset();
    parentWindow = 0;
}

}  // namespace veltrim

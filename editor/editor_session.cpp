// SPDX-License-Identifier: MIT
// The editor session's state machine: open counting, the panel's life, the mirror.
#include "editor/editor_session.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "editor/ui_scale.h"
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
    if (editorWindow) destroyWindow();
}

bool EditorSession::open(std::uintptr_t parent) {
    // A window whose server or parent has gone is of no use; a new one takes its place.
    if (editorWindow && !editorWindow->alive()) destroyWindow();

    parentWindow = parent;
    ++openCount;
    if (openCount == 1 || !editorWindow) {
        // The factor a host that asked the size first was told, or a fresh one.
        if (lastScale == 0.0) lastScale = resolveScale();
        auto native =
            windows->createChild(parent, scaledPixels(TPluginEditorWindow::kWidth, lastScale),
                                 scaledPixels(TPluginEditorWindow::kHeight, lastScale));
        if (!native) {
            // Nothing was opened, so nothing is counted and no close is owed.
            --openCount;
            parentWindow = 0;
            return false;
        }
        editorWindow = std::make_unique<TPluginEditorWindow>(mirror, std::move(native), lastScale);
        editorWindow->moveTo({0, 0});
        for (int i = 0; i < kNumParams; ++i)
            mirror[static_cast<std::size_t>(i)].store(host.editorParameter(i),
                                                      std::memory_order_relaxed);
        editorWindow->plugin = &host;
        windowExists.store(true, std::memory_order_relaxed);
    }
    editorWindow->setUpdaterEnabled(true, clock->now());
    editorWindow->UpdaterTimer();
    // One repaint after the first timer run, so that the first picture already shows the
    // current values.
    editorWindow->repaint();
    return true;
}

void EditorSession::close() {
    if (--openCount < 0) openCount = 0;
    if (openCount == 0) destroyWindow();
}

void EditorSession::idle() {
    if (!editorWindow) return;
    editorWindow->syncNoteMirror = host.editorSyncNoteLength();
    editorWindow->idle(clock->now());
}

void EditorSession::update() {
    if (!windowExists.load(std::memory_order_relaxed)) return;
    for (int i = 0; i < kNumParams; ++i)
        mirror[static_cast<std::size_t>(i)].store(host.editorParameter(i),
                                                  std::memory_order_relaxed);
}

bool EditorSession::setScaleFactor(double factor) {
    if (std::isnan(factor)) return false;
    hostScale = TPluginEditorWindow::limitedScale(factor);
    lastScale = resolveScale();
    if (editorWindow) editorWindow->setScaleFactor(lastScale);
    return lastScale == hostScale;
}

double EditorSession::scaleFactor() const {
    if (editorWindow) return editorWindow->scaleFactor();
    if (lastScale == 0.0) lastScale = resolveScale();
    return lastScale;
}

int EditorSession::width() const {
    return scaledPixels(TPluginEditorWindow::kWidth, scaleFactor());
}

int EditorSession::height() const {
    return scaledPixels(TPluginEditorWindow::kHeight, scaleFactor());
}

double EditorSession::resolveScale() const {
    std::string invalid;
    if (const auto factor = editor::scaleOverride(&invalid)) return *factor;
    if (!invalid.empty() && !warnedScale) {
        warnedScale = true;
        std::fprintf(stderr,
                     "Veltrim Flanger: %s=\"%s\" is not a scale factor from 1 to 3; ignored\n",
                     editor::kScaleVariable, invalid.c_str());
    }
    if (hostScale > 0.0) return hostScale;
    if (displayScale) {
        if (const auto dpi = windows->displayDpi()) return editor::scaleForDpi(*dpi);
        if (const auto factor = editor::gdkScale()) return *factor;
    }
    return 1.0;
}

void EditorSession::destroyWindow() {
    windowExists.store(false, std::memory_order_relaxed);
    editorWindow.reset();
    parentWindow = 0;
    lastScale = 0.0;  // the next question reads the environment and the display again
}

}  // namespace veltrim

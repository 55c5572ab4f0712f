// SPDX-License-Identifier: MIT
// The editor bridge's state machine: open counting, the window's life, the mirror.
#include "editor/aplugin_editor.h"

#include "editor/x11_window.h"

namespace veltrim {

// The two raw pointers are taken from the owning members, which works because ownWindows and
// ownClock are declared before windows and clock and members initialise in declaration order.
APluginEditor::APluginEditor(vst2::AudioEffect* effect, EditorHost& host)
    : vst2::AEffEditor(effect),
      host(host),
      ownWindows(std::make_unique<editor::X11WindowSystem>()),
      ownClock(std::make_unique<editor::SteadyTimeSource>()),
      windows(ownWindows.get()),
      clock(ownClock.get()) {}

APluginEditor::APluginEditor(vst2::AudioEffect* effect, EditorHost& host,
                             editor::WindowSystem& windows, const editor::TimeSource& clock)
    : vst2::AEffEditor(effect), host(host), windows(&windows), clock(&clock) {}

// Calls into host while a window is still open, so the host object must still be alive at this
// point.
APluginEditor::~APluginEditor() {
    if (editorWindow) {
        host.editorClosedFlag().store(true, std::memory_order_relaxed);
        destroyWindow();
    }
}

bool APluginEditor::getRect(vst2::ERect** rect) {
    editorRect.top = 0;
    editorRect.left = 0;
    if (editorWindow) {
        editorRect.bottom = static_cast<vst2::VstInt16>(editorWindow->clientHeight());
        editorRect.right = static_cast<vst2::VstInt16>(editorWindow->clientWidth());
    }
    *rect = &editorRect;
    return true;
}

bool APluginEditor::open(void* ptr) {
    // A window whose server or parent has gone is of no use; a new one takes its place.
    if (editorWindow && !editorWindow->alive()) destroyWindow();

    parentWindow = ptr;
    ++openCount;
    // A second open with a live window only raises the count to 2, and two closes are then needed.
    // The window can also be missing at a count above 1, because destroyWindow above leaves
    // openCount alone; the second test covers that.
    if (openCount == 1 || !editorWindow) {
        auto native =
            windows->createChild(reinterpret_cast<std::uintptr_t>(ptr), TPluginEditorWindow::kWidth,
                                 TPluginEditorWindow::kHeight);
        if (!native) {
            // Nothing was opened, so nothing is counted and no close is owed.
            --openCount;
            parentWindow = nullptr;
            return false;
        }
        editorWindow = std::make_unique<TPluginEditorWindow>(mirror, std::move(native));
        editorWindow->moveTo({0, 0});
        // update skips the mirror while no window exists, so values changed in the meantime are
        // fetched here.
        for (int i = 0; i < kNumParams; ++i)
            mirror[static_cast<std::size_t>(i)].store(host.editorParameter(i),
                                                      std::memory_order_relaxed);
        editorWindow->plugin = &host;
        windowExists.store(true, std::memory_order_relaxed);
    }
    host.editorClosedFlag().store(false, std::memory_order_relaxed);
    editorWindow->setUpdaterEnabled(true, clock->now());
    editorWindow->UpdaterTimer();
    // One repaint after the first timer run, so that the first picture already shows the
    // current values.
    editorWindow->repaint();
    return true;
}

void APluginEditor::close() {
    // After two opens, the first close goes from 2 to 1 and keeps the window; the second reaches 0
    // and destroys it. One more gives -1, is clamped to 0 and resets an already empty pointer,
    // which does nothing.
    if (--openCount < 0) openCount = 0;
    if (openCount == 0) {
        host.editorClosedFlag().store(true, std::memory_order_relaxed);
        destroyWindow();
    }
}

void APluginEditor::idle() {
    if (host.editorClosedFlag().load(std::memory_order_relaxed) || !editorWindow) return;
    // Copied before the window's idle so that this pass already works with the current rate.
    editorWindow->syncNoteMirror = host.editorSyncNoteLength();
    editorWindow->idle(clock->now());
}

void APluginEditor::update() {
    if (host.editorClosedFlag().load(std::memory_order_relaxed) ||
        !windowExists.load(std::memory_order_relaxed))
        return;
    // No index is passed in, so all the values are copied. Each store is atomic by itself, but a
    // reader may see new and old values side by side.
    for (int i = 0; i < kNumParams; ++i)
        mirror[static_cast<std::size_t>(i)].store(host.editorParameter(i),
                                                  std::memory_order_relaxed);
}

void APluginEditor::destroyWindow() {
    windowExists.store(false, std::memory_order_relaxed);
    editorWindow.reset();
    parentWindow = nullptr;
}

}  // namespace veltrim

// SPDX-License-Identifier: MIT
// The VST 3 editor view over the plug-in's editor session.
#include "vst3/vst3_view.h"

#include <cstring>

#include "editor/editor_session.h"
#include "editor/editor_window.h"
#include "vst3/vst3_plugin.h"

namespace veltrim {

using namespace vst3;

Vst3View::Vst3View(Vst3Plugin& plugin) : plugin(plugin) {
    // The session used by the methods below belongs to the plug-in, so this reference must outlast
    // them; the destructor gives it back last, because detach() still goes through `plugin`.
    plugin.addRef();
}

Vst3View::~Vst3View() {
    // A host that releases the view without removed() still gets its window back clean.
    if (isAttached) detach();
    plugin.release();
}

tresult Vst3View::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    // Both ids get the IPlugView pointer: a host compares FUnknown pointers to tell objects apart,
    // so the same base must answer each time.
    if (FUnknown::iid.matches(iid) || IPlugView::iid.matches(iid))
        *obj = static_cast<IPlugView*>(this);
    else if (IPlugViewContentScaleSupport::iid.matches(iid))
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    else if (IEventHandler::iid.matches(iid))
        *obj = static_cast<IEventHandler*>(this);
    else if (ITimerHandler::iid.matches(iid))
        *obj = static_cast<ITimerHandler*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

std::uint32_t Vst3View::addRef() {
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t Vst3View::release() {
    // The count is kept in a local because `this` may be gone by the return. Acquire-release
    // ordering lets the thread that reaches zero see the other threads' writes before it deletes.
    const std::uint32_t left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult Vst3View::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                         : kResultFalse;
}

tresult Vst3View::attached(void* parent, FIDString type) {
    // A null `type` is refused here too, through isPlatformTypeSupported(). Nothing has been
    // acquired yet, so there is nothing to undo.
    if (!parent || isPlatformTypeSupported(type) != kResultTrue || isAttached || !frame)
        return kResultFalse;
    IRunLoop* loop = nullptr;
    // On success `loop` carries a reference that this method owns, so each later failure path has
    // to release it.
    if (frame->queryInterface(IRunLoop::iid.data(), reinterpret_cast<void**>(&loop)) != kResultOk ||
        !loop)
        return kResultFalse;
    EditorSession& session = plugin.editorSession();
    // One panel per plug-in: a second view stays empty.
    bool opened = false;
    try {
        // The count is tested first, so a refused second view leaves the open panel untouched. It
        // also never sets isAttached, so its destructor doesn't close the first view's session.
        opened = session.currentOpenCount() == 0 &&
                 session.open(reinterpret_cast<std::uintptr_t>(parent));
    } catch (...) {
        opened = false;
    }
    if (!opened) {
        loop->release();
        return kResultFalse;
    }
    // The timer is required: if the host refuses it, the panel just opened is closed again.
    if (loop->registerTimer(static_cast<ITimerHandler*>(this), EditorSession::kPumpIntervalMs) !=
        kResultOk) {
        session.close();
        loop->release();
        return kResultFalse;
    }
    timerRegistered = true;
    // Without the descriptor the timer alone still runs the panel, only less promptly.
    const int fd = session.eventFd();
    fdRegistered =
        fd >= 0 && loop->registerEventHandler(static_cast<IEventHandler*>(this), fd) == kResultOk;
    // The reference in `loop` passes to the member here, and detach() releases it.
    runLoop = loop;
    isAttached = true;
    // The display's factor is read only now: the host learns the size it gives.
    followPanelSize();
    return kResultOk;
}

tresult Vst3View::removed() {
    if (!isAttached) return kResultFalse;
    detach();
    return kResultOk;
}

void Vst3View::detach() {
    // Handlers come off while the run loop is still held and before the session closes, so the
    // host has stopped calling this view by then. The flags skip whatever was refused or already
    // dropped.
    if (runLoop) {
        if (fdRegistered) runLoop->unregisterEventHandler(static_cast<IEventHandler*>(this));
        if (timerRegistered) runLoop->unregisterTimer(static_cast<ITimerHandler*>(this));
        runLoop->release();
        runLoop = nullptr;
    }
    fdRegistered = false;
    timerRegistered = false;
    isAttached = false;
    plugin.editorSession().close();
}

void Vst3View::dropDeadConnection() {
    if (!fdRegistered || !runLoop) return;
    const TPluginEditorWindow* window = plugin.editorSession().window();
    // A missing window counts as dead, just like one that is no longer alive.
    if (window && window->alive()) return;
    runLoop->unregisterEventHandler(static_cast<IEventHandler*>(this));
    fdRegistered = false;
}

tresult Vst3View::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    const EditorSession& session = plugin.editorSession();
    // Remembering the answer lets followPanelSize() stay silent until it changes. If the host was
    // told 610 by 130 and the display's factor turns out to be 2, attached() finds 1220 by 260 and
    // asks for a resize.
    toldWidth = session.width();
    toldHeight = session.height();
    *size = {0, 0, toldWidth, toldHeight};
    return kResultOk;
}

tresult Vst3View::onSize(ViewRect* newSize) {
    return newSize ? kResultOk : kInvalidArgument;
}

tresult Vst3View::setContentScaleFactor(float factor) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0.0f)) return kInvalidArgument;
    plugin.editorSession().setScaleFactor(factor);
    if (isAttached) followPanelSize();
    return kResultOk;
}

void Vst3View::followPanelSize() {
    const EditorSession& session = plugin.editorSession();
    ViewRect size{0, 0, session.width(), session.height()};
    if (size.right == toldWidth && size.bottom == toldHeight) return;
    // Recorded before the call, so a host that calls back into the view from resizeView() finds
    // the sizes equal and no second request follows.
    toldWidth = size.right;
    toldHeight = size.bottom;
    if (frame) frame->resizeView(static_cast<IPlugView*>(this), &size);
}

tresult Vst3View::setFrame(IPlugFrame* newFrame) {
    frame = newFrame;
    return kResultOk;
}

tresult Vst3View::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    const EditorSession& session = plugin.editorSession();
    // The host's origin is kept and only the extent replaced: at factor 1, a rect starting at 10,
    // 20 ends at 620, 150.
    rect->right = rect->left + session.width();
    rect->bottom = rect->top + session.height();
    return kResultTrue;
}

void Vst3View::onFDIsSet(FileDescriptor) {
    if (!isAttached) return;
    plugin.editorSession().idle();
    // Checked after idle(), so a connection that fails during this pass is dropped at once.
    dropDeadConnection();
}

void Vst3View::onTimer() {
    if (!isAttached) return;
    plugin.editorSession().idle();
    dropDeadConnection();
    // Reported from the timer only, so a burst of X events doesn't add calls.
    plugin.reportProgramChange();
}

}  // namespace veltrim

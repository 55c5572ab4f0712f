// SPDX-License-Identifier: MIT
// The VST 3 editor view: the front panel embedded in the host's X11 window, its events run from
// the host's run loop (the X connection's file descriptor and one pump timer), with no thread of
// its own. Its size is 610 by 130 times the panel's scale factor, which the host may give
// (IPlugViewContentScaleSupport); without one, the display's, as for VST 2. It does not resize
// otherwise. UI thread throughout.
#pragma once

#include <atomic>
#include <cstdint>

#include "vst3/vst3_abi.h"

namespace veltrim {

class Vst3Plugin;

class Vst3View final : public vst3::IPlugView,
                       public vst3::IPlugViewContentScaleSupport,
                       public vst3::IEventHandler,
                       public vst3::ITimerHandler {
  public:
    // Holds a reference to `plugin` for the view's life; starts with one reference of its own.
    explicit Vst3View(Vst3Plugin& plugin);
    Vst3View(const Vst3View&) = delete;
    Vst3View& operator=(const Vst3View&) = delete;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    std::uint32_t addRef() override;
    std::uint32_t release() override;

    // "X11EmbedWindowID" only.
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    // Opens the panel inside the X11 window `parent`; needs the frame's IRunLoop (set by
    // setFrame before), and answers kResultFalse without one, with no panel opened.
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    vst3::tresult removed() override;
    vst3::tresult onWheel(float) override { return vst3::kResultFalse; }
    vst3::tresult onKeyDown(char16_t, std::int16_t, std::int16_t) override {
        return vst3::kResultFalse;
    }
    vst3::tresult onKeyUp(char16_t, std::int16_t, std::int16_t) override {
        return vst3::kResultFalse;
    }
    // 610 by 130 times the scale factor.
    vst3::tresult getSize(vst3::ViewRect* size) override;
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult onFocus(vst3::TBool) override { return vst3::kResultOk; }
    // The frame is not owned (hosts own their frames); its run loop is asked for at attached.
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult canResize() override { return vst3::kResultFalse; }
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // The host's scale factor, 1 to 3; an open panel takes the new size and asks the frame for it.
    vst3::tresult setContentScaleFactor(float factor) override;

    // The host's run loop: the X connection has events, or the pump timer is due.
    void onFDIsSet(vst3::FileDescriptor fd) override;
    void onTimer() override;

  private:
    ~Vst3View();
    void detach();
    // Stops listening to the X connection once it has failed (its descriptor would stay
    // readable and keep the host's loop busy); the timer keeps running the panel's life.
    void dropDeadConnection();
    // Asks the frame for the panel's size when it differs from the one the host was last told.
    void followPanelSize();

    std::atomic<std::uint32_t> refCount{1};
    Vst3Plugin& plugin;
    vst3::IPlugFrame* frame = nullptr;
    vst3::IRunLoop* runLoop = nullptr;  // a reference of ours while attached
    bool isAttached = false;
    bool fdRegistered = false;
    bool timerRegistered = false;
    // The size last answered to the host (getSize or resizeView).
    int toldWidth = 0, toldHeight = 0;
};

}  // namespace veltrim

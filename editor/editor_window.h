// SPDX-License-Identifier: MIT
// The front panel, TPluginEditorWindow: six knobs, two switches with LEDs and the value labels
// on the chassis, its refresh timer and the handlers that connect it to the plug-in. It composes
// itself off screen with cairo and hands the result to its native window (none in tests).
// Layout, hit-testing and the knobs' geometry are in panel pixels (610 by 130); the window is
// that times its scale factor in device pixels, and mouse and expose events are converted.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>

#include "editor/clock.h"
#include "editor/editor_host.h"
#include "editor/knob.h"
#include "editor/native_window.h"
#include "editor/skin.h"
#include "editor/widgets.h"
#include "engine/params.h"

namespace veltrim {

// Knob position for a parameter value: value x scale, to nearest, halves to even.
int knobPosition(float value, int scale);
// Parameter value for a knob position: position / scale as a single float.
float knobValue(int position, int scale);
// A switch's state from its value: 0 off, 1 on, -1 for anything else (which changes nothing).
int switchState(float value);
// A length of `panelPixels` at scale `factor` in device pixels: to nearest, halves away from 0.
int scaledPixels(int panelPixels, double factor);

class TPluginEditorWindow final : private editor::KnobListener,
                                  private editor::Invalidator,
                                  private editor::WindowEvents {
  public:
    static constexpr int kWidth = 610;
    static constexpr int kHeight = 130;
    static constexpr editor::Milliseconds kUpdaterInterval{100};
    static constexpr double kMinScale = 1.0, kMaxScale = 3.0;
    // `factor` limited to kMinScale..kMaxScale; NaN gives kMinScale.
    static double limitedScale(double factor) {
        if (!(factor >= kMinScale)) return kMinScale;
        return factor > kMaxScale ? kMaxScale : factor;
    }

    // `mirror` is the bridge's copy of the parameter values and outlives the window; `native`
    // may be null, and the panel is then only composed off screen. `scale` is the number of
    // device pixels per panel pixel, limited to 1..3; the native window must already have the
    // scaled size. UI thread, as is everything here.
    TPluginEditorWindow(ParamArray& mirror, std::unique_ptr<editor::NativeWindow> native,
                        double scale = 1.0);
    ~TPluginEditorWindow() override;
    TPluginEditorWindow(const TPluginEditorWindow&) = delete;
    TPluginEditorWindow& operator=(const TPluginEditorWindow&) = delete;

    // --- Fields ----------------------------------------------------------------------------
    EditorHost* plugin = nullptr;  // where changes made in the window go
    bool updating = false;         // true only while the timer moves the knobs
    ParamArray& paramMirror;       // written by the bridge (any thread) and by the handlers
    std::uint16_t syncNoteMirror = 0;

    // --- Handlers --------------------------------------------------------------------------
    // Moves knobs and LEDs to the mirrored values; sends nothing to the plug-in.
    void UpdaterTimer();
    // OnChange of all six knobs: stores and sends the knob's value, renews its label.
    void par0Change(editor::Knob& sender);
    void SpreadButtonClick();
    void SyncButtonClick();
    // OnMouseDown / OnMouseUp of each knob: show and hide its value label.
    void parMouseDown(editor::Knob& sender);
    void parMouseUp(editor::Knob& sender);

    // --- What the bridge uses --------------------------------------------------------------
    // The size in device pixels: 610 by 130 times the scale factor, rounded.
    int clientWidth() const { return scaledPixels(kWidth, scale); }
    int clientHeight() const { return scaledPixels(kHeight, scale); }
    double scaleFactor() const { return scale; }
    // Redraws the panel at another scale (limited to 1..3) and resizes the native window to it.
    void setScaleFactor(double factor);
    void moveTo(editor::Point topLeft);
    // Composes what is invalid and copies it to the screen, now.
    void repaint();
    void setUpdaterEnabled(bool enable, editor::TimePoint now);
    bool updaterEnabled() const { return Updater.enabled(); }
    // False once the native window is gone (its server or its parent); the panel then only
    // waits to be destroyed.
    bool alive() const;
    // The native window's id (0 without one).
    std::uintptr_t nativeId() const { return native ? native->id() : 0; }
    int eventFd() const { return native ? native->eventFd() : -1; }
    // One turn of the event loop: pending window events, due timers, one repaint.
    void idle(editor::TimePoint now);

    // --- Mouse input in panel pixels (tests call these directly) ----------------------------
    void mousePress(int button, editor::Point p, editor::TimePoint now);
    void mouseMove(editor::Point p);
    void mouseRelease(int button, editor::Point p);

    // --- Inspection ------------------------------------------------------------------------
    editor::Knob& knob(int tag) { return *knobs[static_cast<std::size_t>(tag)]; }
    editor::Label& label(int tag) { return *labels[static_cast<std::size_t>(tag)]; }
    editor::Picture& spreadLed() { return SpreadLED; }
    editor::Picture& syncLed() { return SyncLED; }
    const editor::Skin& artwork() const { return skin; }
    // The composed panel, clientWidth() by clientHeight(), as of the last repaint.
    cairo_surface_t* image() const { return composed; }
    // Composes the whole panel now (for pictures of it).
    void composeAll();

  private:
    struct Layer {
        editor::Picture* picture = nullptr;
        editor::Knob* knob = nullptr;
        editor::Label* label = nullptr;
        void (TPluginEditorWindow::*click)() = nullptr;
    };

    // KnobListener
    void knobChange(editor::Knob& sender) override;
    void knobMouseDown(editor::Knob& sender, editor::MouseButton button) override;
    void knobMouseUp(editor::Knob& sender, editor::MouseButton button) override;
    // Invalidator
    void invalidate(editor::Rect area) override;
    // WindowEvents, in device pixels
    void exposed(editor::Rect area) override;
    void pointerPressed(int button, editor::Point p) override {
        mousePress(button, toPanel(p), pumpTime);
    }
    void pointerReleased(int button, editor::Point p) override { mouseRelease(button, toPanel(p)); }
    void pointerMoved(editor::Point p) override { mouseMove(toPanel(p)); }

    // The panel pixel under a device pixel's centre.
    editor::Point toPanel(editor::Point device) const;
    // The device pixels that show any of a panel rectangle.
    editor::Rect toDevice(editor::Rect panel) const;
    void compose(editor::Rect area);
    void clickSwitch(editor::Picture& led, int index);
    const Layer* layerAt(editor::Point p) const;

    std::unique_ptr<editor::NativeWindow> native;
    double scale;
    cairo_surface_t* composed;
    editor::Rect dirty{0, 0, kWidth, kHeight};
    editor::TimePoint pumpTime{};

    // --- Components, in the order they are drawn -------------------------------------------
    editor::PollTimer Updater{kUpdaterInterval};
    editor::Skin skin;
    editor::LabelFont labelFont;
    editor::Picture DIBImage1;
    editor::Knob par0, par1, par2, par4, par5;
    editor::Picture SpreadButton, SpreadLED;
    editor::Label par0Label, par2Label, par3Label, par4Label, par5Label;
    editor::Picture SyncButton, SyncLED;
    editor::Label par1Label;
    editor::Knob par3;

    std::array<editor::Knob*, 6> knobs;    // by Tag
    std::array<editor::Label*, 6> labels;  // by the Tag of their knob
    std::array<Layer, 17> layers;          // bottom to top

    // The mouse: the control that took the first press keeps it until every button is up.
    const Layer* captured = nullptr;
    unsigned buttonsDown = 0;
    bool clickArmed = false;
    // The knob whose gesture is open (from its first press to the release of every button), -1.
    int gesture = -1;
};

}  // namespace veltrim

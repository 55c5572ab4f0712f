// SPDX-License-Identifier: MIT
// The LV2 edition's UI library: the front panel as an X11 UI. The panel reaches the plug-in only
// through port writes and port events, so it works whether the host runs it in the plug-in's
// process or in another one: values come in as port events into a mirror of the eight controls,
// edits go out through the host's write function, bracketed by touch where the host offers it,
// and the Rate label's sync text comes from the sync_note output port. The panel's scale is the
// host's ui:scaleFactor option (VELTRIM_UI_SCALE overrides it); without one it is 1.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "editor/editor_host.h"
#include "editor/editor_session.h"
#include "lv2/lv2_features.h"
#include "lv2/lv2_ports.h"
#include "plugin/parameters.h"
#include "plugin/plugin_core.h"
#include "plugin/programs.h"

namespace veltrim::lv2 {
namespace {

// The sync rate from its port's float: the whole number it carries, within 16 bits.
std::uint16_t syncNoteFrom(float value) {
    if (!(value >= 0.0f)) return 0;
    if (value >= 65535.0f) return 65535;
    return static_cast<std::uint16_t>(std::lrint(value));
}

// The plug-in as the panel sees it in an LV2 host. Everything here runs on the host's UI thread.
class PanelHost final : public EditorHost {
  public:
    PanelHost(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
        : write(write), controller(controller), touch(touch), session(*this) {
        // The controls' defaults until the host's first port events.
        for (int i = 0; i < kNumParams; ++i)
            values[static_cast<std::size_t>(i)] = factoryPresets[0].values[i];
    }
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    EditorSession& panel() { return session; }

    // A port event: a control moves the panel at its next refresh, without a write back.
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer) {
        if (format != 0 || size != sizeof(float) || !buffer) return;
        float value;
        std::memcpy(&value, buffer, sizeof value);
        if (port >= kPortFirstControl && port < kPortControl) {
            values[port - kPortFirstControl] = clampParameter(value);
            session.update();
        } else if (port == kPortSyncNote) {
            syncNote = syncNoteFrom(value);
        }
    }

    // EditorHost
    float editorParameter(int index) const override {
        return index >= 0 && index < kNumParams ? values[static_cast<std::size_t>(index)] : 0.0f;
    }
    std::uint16_t editorSyncNoteLength() const override { return syncNote; }
    void editorSetParameterAutomated(int index, float value) override {
        if (index < 0 || index >= kNumParams) return;
        value = clampParameter(value);
        values[static_cast<std::size_t>(index)] = value;
        if (write) write(controller, controlPort(index), sizeof value, 0, &value);
        session.update();
    }
    void editorBeginGesture(int index) override {
        if (touch && touch->touch) touch->touch(touch->handle, controlPort(index), true);
    }
    void editorEndGesture(int index) override {
        if (touch && touch->touch) touch->touch(touch->handle, controlPort(index), false);
    }

  private:
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    std::array<float, kNumParams> values{};
    std::uint16_t syncNote = 0;
    // Last, so that the panel goes first and may still end a gesture through the host.
    EditorSession session;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (!pluginUri || std::strcmp(pluginUri, kPluginUri) != 0) return nullptr;
    // An X11 UI needs the host's window to live in.
    const void* parent = feature(features, LV2_UI__parent);
    if (!parent) return nullptr;
    const auto* touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    auto* host = new (std::nothrow) PanelHost(write, controller, touch);
    if (!host) return nullptr;
    // The host's ui:scaleFactor, where it gives one as a Float.
    if (const auto factor = option<float>(features, LV2_UI__scaleFactor, LV2_ATOM__Float))
        host->panel().setScaleFactor(*factor);
    if (!host->panel().open(reinterpret_cast<std::uintptr_t>(parent))) {
        delete host;
        return nullptr;
    }
    if (widget) *widget = reinterpret_cast<LV2UI_Widget>(host->panel().window()->nativeId());
    if (const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize)))
        if (resize->ui_resize)
            resize->ui_resize(resize->handle, host->panel().width(), host->panel().height());
    return host;
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<PanelHost*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    static_cast<PanelHost*>(handle)->portEvent(port, size, format, buffer);
}

// The host's idle call: events, the refresh timer, the knobs' press repetition, one repaint.
// Non-zero asks the host to close the UI: the window is gone (its server or its parent).
int idle(LV2UI_Handle handle) {
    EditorSession& panel = static_cast<PanelHost*>(handle)->panel();
    panel.idle();
    return panel.window() && panel.window()->alive() ? 0 : 1;
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace
}  // namespace veltrim::lv2

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(
    uint32_t index) {
    return index == 0 ? &veltrim::lv2::kDescriptor : nullptr;
}

// SPDX-License-Identifier: MIT
// Stand-ins for the plug-in, the clock and the window system, so that the panel and the bridge
// run without a screen and without real waiting.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "editor/clock.h"
#include "editor/editor_host.h"
#include "editor/native_window.h"
#include "vst2/audioeffect.h"

namespace veltrim::testing {

struct Sent {
    int index;
    float value;
    bool operator==(const Sent&) const = default;
};

// The plug-in as the editor sees it: values, the sync rate, and a record of
// what the editor sent for automation.
class FakePlugin : public EditorHost {
  public:
    std::array<float, 8> params{};
    std::uint16_t syncNoteLength = 0;
    std::vector<Sent> sent;
    vst2::AEffEditor* editor = nullptr;  // told of every stored value, as setParameter does

    float editorParameter(int index) const override {
        return params[static_cast<std::size_t>(index)];
    }
    std::uint16_t editorSyncNoteLength() const override { return syncNoteLength; }
    void editorSetParameterAutomated(int index, float value) override {
        params[static_cast<std::size_t>(index)] = value;
        if (editor) editor->update();
        sent.push_back({index, value});
    }

    // The host's setParameter.
    void set(int index, float value) {
        params[static_cast<std::size_t>(index)] = value;
        if (editor) editor->update();
    }
};

class FakeClock : public editor::TimeSource {
  public:
    editor::TimePoint now() const override { return t; }
    void advance(int milliseconds) { t += editor::Milliseconds(milliseconds); }

  private:
    editor::TimePoint t{std::chrono::seconds(1000)};
};

// What happened to one fake window; it outlives the window.
struct WindowRecord {
    std::uintptr_t parent = 0;
    bool alive = true;
    bool destroyed = false;
    std::vector<editor::Rect> presents;
    std::vector<editor::Point> moves;
    std::vector<std::pair<int, int>> resizes;
    // Events handed to the panel at the next pump.
    std::deque<std::function<void(editor::WindowEvents&)>> pending;
};

class FakeWindow final : public editor::NativeWindow {
  public:
    explicit FakeWindow(std::shared_ptr<WindowRecord> record) : record(std::move(record)) {}
    ~FakeWindow() override { record->destroyed = true; }
    bool alive() const override { return record->alive; }
    void pumpEvents(editor::WindowEvents& events) override {
        while (!record->pending.empty()) {
            auto event = std::move(record->pending.front());
            record->pending.pop_front();
            event(events);
        }
    }
    void present(cairo_surface_t*, editor::Rect area) override { record->presents.push_back(area); }
    void moveTo(editor::Point topLeft) override { record->moves.push_back(topLeft); }
    void resize(int width, int height) override { record->resizes.emplace_back(width, height); }

  private:
    std::shared_ptr<WindowRecord> record;
};

class FakeWindowSystem final : public editor::WindowSystem {
  public:
    bool refuse = false;        // as with no display or an invalid parent
    std::optional<double> dpi;  // what the display's Xft.dpi says, if anything
    int dpiQueries = 0;
    std::vector<std::shared_ptr<WindowRecord>> windows;

    std::unique_ptr<editor::NativeWindow> createChild(std::uintptr_t parent, int width,
                                                      int height) override {
        lastSize = {0, 0, width, height};
        if (refuse) return nullptr;
        auto record = std::make_shared<WindowRecord>();
        record->parent = parent;
        windows.push_back(record);
        return std::make_unique<FakeWindow>(record);
    }
    std::optional<double> displayDpi() override {
        ++dpiQueries;
        return dpi;
    }
    editor::Rect lastSize{};
};

}  // namespace veltrim::testing

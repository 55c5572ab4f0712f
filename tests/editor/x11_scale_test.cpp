// SPDX-License-Identifier: MIT
// Proves the built plug-in's editor at other scales, as a host meets it on X11: loaded with
// dlopen, opened through the dispatcher in a private Xvfb with a screen large enough for 3x, and
// driven with the XTest mouse. It checks the window's size and effEditGetRect at 1x to 3x; each
// source of the factor (VELTRIM_UI_SCALE, valid and not; the X resource Xft.dpi, set on the test
// server as xrdb would; GDK_SCALE) and their order; that the picture at 2x is the 1x picture
// drawn finer, within a tolerance that a knob drawn 2 pixels off exceeds (both pictures saved as
// PNGs in the build tree); that a click and a drag over the same distance in panel pixels send
// the same values at 1x, 1.5x and 2x; and that the wheel still changes nothing at 2x.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "idle_calls.h"
#include "panel_compare.h"
#include "panel_points.h"
#include "tools/host/test_host.h"
#include "x11_screen.h"
#include "xvfb_server.h"

namespace veltrim {
namespace {

using host::Automation;
using host::HostedPlugin;
using host::PluginLibrary;
using testing::HostScreen;
using testing::kKnobLeft;
using testing::kKnobTop;
using testing::kLedY;
using testing::kLitRed;
using testing::kSpreadLedX;
using testing::Shot;
using testing::XvfbServer;
using namespace std::chrono_literals;

constexpr const char* kScaleVariable = "VELTRIM_UI_SCALE";

// A device pixel that shows the panel pixel (x, y) at `factor`: the one under its centre.
int device(int panelPixel, double factor) {
    return testing::devicePixel(panelPixel, factor);
}

// The environment variables of the scale, as a test sets them; unset again afterwards.
class ScaleEnvironment {
  public:
    ScaleEnvironment(const char* override, const char* gdk) {
        set(kScaleVariable, override);
        set("GDK_SCALE", gdk);
    }
    ~ScaleEnvironment() {
        unsetenv(kScaleVariable);
        unsetenv("GDK_SCALE");
    }
    ScaleEnvironment(const ScaleEnvironment&) = delete;
    ScaleEnvironment& operator=(const ScaleEnvironment&) = delete;

  private:
    static void set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

class ScaledEditorOnX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new XvfbServer(2048, 1024);
        if (server->running()) setenv("DISPLAY", server->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        unsetenv(kScaleVariable);
        unsetenv("GDK_SCALE");
        ASSERT_TRUE(server->running()) << server->error();
        screen = std::make_unique<HostScreen>(server->display());
        ASSERT_TRUE(screen->ok);
        screen->setResources("");
        parent = screen->makeParent(1900, 500);
        std::string error;
        library =
            PluginLibrary::load(host::pluginPathFromEnvironment(VELTRIM_PLUGIN_DEFAULT), &error);
        ASSERT_TRUE(library) << error;
        newPlugin();
    }
    void TearDown() override {
        plugin.reset();
        library.reset();
        if (screen) screen->setResources("");
        screen.reset();
    }

    void newPlugin() {
        plugin = std::make_unique<HostedPlugin>(*library);
        ASSERT_TRUE(plugin->valid());
    }
    bool idleUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return testing::idleUntil([&] { return static_cast<int>(plugin->editIdle()); }, done,
                                  limit);
    }
    void idleFor(std::chrono::milliseconds span) {
        testing::idleFor([&] { return static_cast<int>(plugin->editIdle()); }, span);
    }
    // The panel's size on screen: the one child of the parent.
    std::pair<int, int> childSize() {
        const auto kids = screen->children(parent);
        if (kids.size() != 1) return {0, 0};
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(screen->conn, xcb_get_geometry(screen->conn, kids[0]), nullptr);
        if (!g) return {0, 0};
        const std::pair<int, int> size{g->width, g->height};
        std::free(g);
        return size;
    }
    // Opens the editor and waits for its first picture (program 0: Spread lit).
    void openAt(double factor) {
        ASSERT_EQ(plugin->editOpen(parent), 1);
        const int x = device(kSpreadLedX, factor), y = device(kLedY, factor);
        ASSERT_TRUE(idleUntil([&] {
            const Shot s = screen->grab(parent, x + 1, y + 1);
            return !s.pixels.empty() && s.at(x, y) == kLitRed;
        })) << "no picture at "
            << factor;
    }
    // The whole panel as it shows once a refresh has run.
    Shot picture(double factor) {
        idleFor(150ms);
        return screen->grab(parent, static_cast<int>(std::lround(610 * factor)),
                            static_cast<int>(std::lround(130 * factor)));
    }
    void pressAt(int x, int y, double factor, int button = 1) {
        screen->moveMouse(device(x, factor), device(y, factor));
        screen->button(button, true);
    }

    static XvfbServer* server;
    std::unique_ptr<HostScreen> screen;
    xcb_window_t parent = 0;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<HostedPlugin> plugin;
};

XvfbServer* ScaledEditorOnX11::server = nullptr;

TEST_F(ScaledEditorOnX11, WindowAndRectAreThePanelTimesTheFactor) {
    struct Case {
        const char* factor;
        int width, height;
    };
    for (const Case& c : {Case{"1", 610, 130}, Case{"1.5", 915, 195}, Case{"2", 1220, 260},
                          Case{"2,5", 1525, 325}, Case{"3", 1830, 390}}) {
        ScaleEnvironment environment(c.factor, nullptr);
        newPlugin();
        ASSERT_EQ(plugin->editOpen(parent), 1) << c.factor;
        EXPECT_EQ(childSize(), std::make_pair(c.width, c.height)) << c.factor;
        const vst2::ERect* rect = plugin->editGetRect();
        EXPECT_EQ(rect->top, 0);
        EXPECT_EQ(rect->left, 0);
        EXPECT_EQ(rect->right, c.width) << c.factor;
        EXPECT_EQ(rect->bottom, c.height) << c.factor;
        EXPECT_EQ(plugin->editIdle(), 0);
        EXPECT_EQ(plugin->editClose(), 0);
        EXPECT_TRUE(screen->children(parent).empty());
    }
}

TEST_F(ScaledEditorOnX11, FactorComesFromTheOverrideThenXftDpiThenGdkScale) {
    struct Case {
        const char* resources;  // the X resource database, empty for none
        const char* gdk;        // GDK_SCALE, or unset
        const char* override;   // VELTRIM_UI_SCALE, or unset
        int width;
        bool warned;  // one line on stderr about VELTRIM_UI_SCALE
    };
    const Case cases[] = {
        {"", nullptr, nullptr, 610, false},
        {"Xft.dpi:\t192\n", nullptr, nullptr, 1220, false},
        {"Xcursor.size:\t24\nXft.dpi:\t144\nXft.antialias:\t1\n", nullptr, nullptr, 915, false},
        {"Xft.dpi:\t96\n", "2", nullptr, 610, false},        // the resource first
        {"Xft.dpi:\t72\n", nullptr, nullptr, 610, false},    // below 96 dpi: 1x
        {"Xft.dpi:\t480\n", nullptr, nullptr, 1830, false},  // above 288 dpi: 3x
        {"", "2", nullptr, 1220, false},
        {"", "two", nullptr, 610, false},
        {"Xft.dpi:\t192\n", nullptr, "1.5", 915, false},
        {"", "2", "1", 610, false},
        {"Xft.dpi:\t192\n", nullptr, "big", 1220, true},
        {"", nullptr, "4", 610, true},
        {"", nullptr, "0.5", 610, true},
        {"Xft.dpi:\t192\n", nullptr, "", 1220, false},  // set to nothing: as if unset
        {"", "2", "2x", 1220, true},
    };
    for (const Case& c : cases) {
        const std::string label = std::string("resources \"") + c.resources + "\" GDK_SCALE " +
                                  (c.gdk ? c.gdk : "unset") + " " + kScaleVariable + " " +
                                  (c.override ? c.override : "unset");
        screen->setResources(c.resources);
        ScaleEnvironment environment(c.override, c.gdk);
        newPlugin();
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(plugin->editOpen(parent), 1) << label;
        EXPECT_EQ(childSize().first, c.width) << label;
        EXPECT_EQ(plugin->editGetRect()->right, c.width) << label;
        // Opening again reads the sources again, and says nothing more.
        EXPECT_EQ(plugin->editClose(), 0);
        ASSERT_EQ(plugin->editOpen(parent), 1) << label;
        EXPECT_EQ(childSize().first, c.width) << label;
        EXPECT_EQ(plugin->editClose(), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.warned) {
            EXPECT_NE(said.find(kScaleVariable), std::string::npos) << label << ": " << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << label << ": " << said;
        } else {
            EXPECT_EQ(said, "") << label;
        }
    }
}

TEST_F(ScaledEditorOnX11, PictureAtTwiceTheSizeIsTheSamePanelDrawnFiner) {
    Shot at1, at2;
    {
        ScaleEnvironment environment("1", nullptr);
        openAt(1.0);
        at1 = picture(1.0);
        EXPECT_EQ(plugin->editClose(), 0);
    }
    {
        ScaleEnvironment environment("2", nullptr);
        openAt(2.0);
        at2 = picture(2.0);
        EXPECT_EQ(plugin->editClose(), 0);
    }
    {
        // Between the two sets of art: the 2x art filtered down, the LEDs still red inside.
        ScaleEnvironment environment("1.5", nullptr);
        openAt(1.5);
        const Shot at15 = picture(1.5);
        savePng(at15, std::string(VELTRIM_EDITOR_PICTURES) + "/panel-1.5x.png");
        ASSERT_EQ(at15.width, 915);
        EXPECT_EQ(at15.at(device(testing::kSyncLedX, 1.5), device(kLedY, 1.5)) >> 16, 0xffu);
        EXPECT_EQ(plugin->editClose(), 0);
    }
    savePng(at1, std::string(VELTRIM_EDITOR_PICTURES) + "/panel-1x.png");
    savePng(at2, std::string(VELTRIM_EDITOR_PICTURES) + "/panel-2x.png");
    testing::expectSamePanelDrawnFiner(at1, at2);
}

TEST_F(ScaledEditorOnX11, ClickAndDragOverTheSamePanelDistanceSendTheSameValues) {
    std::optional<std::vector<Automation>> atOne;
    for (const char* factorText : {"1", "1.5", "2"}) {
        const double factor = std::atof(factorText);
        ScaleEnvironment environment(factorText, nullptr);
        newPlugin();
        openAt(factor);
        plugin->setParameter(0, 0.1f);  // Delay's pointer at Position 10: centre (9, 26)
        idleFor(150ms);
        plugin->clearAutomations();
        // Drag Delay: from its pointer, across the gap (ignored), then left, up, far right.
        pressAt(kKnobLeft[0] + 9, kKnobTop + 26, factor);
        ASSERT_TRUE(idleUntil([&] { return plugin->automations().size() >= 1; }));
        for (const auto& [x, y] : {std::pair{20, 38}, {1, 20}, {20, 1}, {40, 20}}) {
            const std::size_t before = plugin->automations().size();
            screen->moveMouse(device(kKnobLeft[0] + x, factor), device(kKnobTop + y, factor));
            if (y == 38)
                idleFor(100ms);
            else
                ASSERT_TRUE(idleUntil([&] { return plugin->automations().size() > before; }))
                    << factorText << " to " << x << "," << y;
        }
        screen->button(1, false);
        idleFor(50ms);
        // A press on Depth's face, off its pointer, at the lower left (Position 5): straight to
        // the pressed value, sent twice.
        const std::size_t before = plugin->automations().size();
        pressAt(kKnobLeft[2] + 16, kKnobTop + 24, factor);
        ASSERT_TRUE(idleUntil([&] { return plugin->automations().size() >= before + 2; }))
            << factorText << ": " << plugin->automations().size();
        screen->button(1, false);
        // A click on the Spread switch.
        pressAt(testing::kSpreadClickX, testing::kSwitchClickY, factor);
        screen->button(1, false);
        ASSERT_TRUE(idleUntil([&] { return plugin->automations().size() >= before + 3; }));
        idleFor(50ms);
        EXPECT_EQ(plugin->editClose(), 0);

        std::vector<Automation> sent = plugin->automations();
        if (!atOne) {
            atOne = sent;
            // The drag as the panel's own tests know it at 1x, then Depth at 0.05 and Spread off.
            ASSERT_GE(sent.size(), 7u);
            EXPECT_EQ(sent[0].value, 0.1f);
            EXPECT_EQ(sent[1].value, 0.2f);
            EXPECT_EQ(sent[2].value, 0.5f);
            EXPECT_EQ(sent[3].value, 0.8f);
            EXPECT_EQ(sent[4].index, 2);
            EXPECT_EQ(sent[4].value, 0.05f);
            EXPECT_EQ(sent.back().index, 6);
            EXPECT_EQ(sent.back().value, 0.0f);
            continue;
        }
        ASSERT_EQ(sent.size(), atOne->size()) << factorText;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].index, (*atOne)[i].index) << factorText << " #" << i;
            EXPECT_EQ(sent[i].value, (*atOne)[i].value) << factorText << " #" << i;
        }
    }
}

TEST_F(ScaledEditorOnX11, WheelChangesNothingAtTwiceTheSize) {
    ScaleEnvironment environment("2", nullptr);
    openAt(2.0);
    const Shot before = picture(2.0);
    for (int knob = 0; knob < 6; ++knob) {
        screen->moveMouse(device(kKnobLeft[knob] + 20, 2.0), device(kKnobTop + 20, 2.0));
        for (int button : {4, 5, 6, 7}) {
            screen->button(button, true);
            screen->button(button, false);
        }
    }
    const Shot after = picture(2.0);
    EXPECT_TRUE(plugin->automations().empty());
    EXPECT_EQ(before.pixels, after.pixels);
    EXPECT_EQ(plugin->editClose(), 0);
}

}  // namespace
}  // namespace veltrim

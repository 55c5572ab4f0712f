// SPDX-License-Identifier: MIT
// Proves the built plug-in's editor as a host meets it on X11: loaded with dlopen, opened
// through the dispatcher inside a parent window of a private Xvfb, idled, and driven with the
// XTest mouse. It checks the window itself, what reaches the host as automation (press,
// repetition, drag, the gap, Feedback's range, the switches), the pictures on screen (saved as
// PNGs in the build tree), the refresh timing, open counting, and the failures a host must
// survive: an invalid parent, no display, a server that goes away, a parent destroyed first,
// and hundreds of opens.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "idle_calls.h"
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
using testing::kLedY;
using testing::kLitRed;
using testing::kSpreadLedX;
using testing::kSyncLedX;
using testing::kTooltip;
using testing::openDescriptors;
using testing::Shot;
using testing::XvfbServer;
using namespace std::chrono_literals;

// A point `dx` right of and `dy` below the top-left of knob `knob` (0 Delay, ..., 5 Level).
constexpr int knobX(int knob, int dx) {
    return testing::kKnobLeft[knob] + dx;
}
constexpr int knobY(int dy) {
    return testing::kKnobTop + dy;
}

bool sameAutomations(const std::vector<Automation>& a, const std::vector<Automation>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].index != b[i].index || a[i].value != b[i].value) return false;
    return true;
}

std::string describe(const std::vector<Automation>& list) {
    std::ostringstream s;
    s << std::setprecision(9);  // enough digits to tell any two floats apart
    for (const auto& a : list) s << "(" << a.index << ", " << a.value << ") ";
    return s.str();
}

void savePicture(const Shot& shot, const std::string& name) {
    savePng(shot, std::string(VELTRIM_EDITOR_PICTURES) + "/" + name);
}

class EditorOnX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new XvfbServer;
        if (server->running()) setenv("DISPLAY", server->display().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error();
        screen = std::make_unique<HostScreen>(server->display());
        ASSERT_TRUE(screen->ok);
        parent = screen->makeParent();
        std::string error;
        library =
            PluginLibrary::load(host::pluginPathFromEnvironment(VELTRIM_PLUGIN_DEFAULT), &error);
        ASSERT_TRUE(library) << error;
        plugin = std::make_unique<HostedPlugin>(*library);
        ASSERT_TRUE(plugin->valid());
    }
    void TearDown() override {
        plugin.reset();
        library.reset();
        screen.reset();
    }

    // The host's idle calls, until `done` or a generous time-out.
    bool idleUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return testing::idleUntil([&] { return static_cast<int>(plugin->editIdle()); }, done,
                                  limit);
    }
    // Idle calls for at least `span`: longer than the refresh period means one tick happened.
    void idleFor(std::chrono::milliseconds span) {
        testing::idleFor([&] { return static_cast<int>(plugin->editIdle()); }, span);
    }
    bool screenShows(const std::function<bool(const Shot&)>& test) {
        return idleUntil([&] {
            const Shot s = screen->grab(parent);
            return !s.pixels.empty() && test(s);
        });
    }
    bool waitForLitLed(int x) {
        return screenShows([x](const Shot& s) { return s.at(x, kLedY) == kLitRed; });
    }
    bool waitForAutomations(std::size_t count) {
        return idleUntil([&] { return plugin->automations().size() >= count; });
    }
    // A pointer shows at (x, y): the light dot's middle, much brighter than the knob top.
    static bool pointerAt(const Shot& s, int x, int y) { return s.grey(x, y) >= 150; }

    void openEditor() {
        ASSERT_EQ(plugin->editOpen(parent), 1);
        // The first picture: program 0 has both switches on.
        ASSERT_TRUE(waitForLitLed(kSpreadLedX));
    }
    void click(int x, int y) {
        screen->moveMouse(x, y);
        screen->button(1, true);
        screen->button(1, false);
    }

    static XvfbServer* server;
    std::unique_ptr<HostScreen> screen;
    xcb_window_t parent = 0;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<HostedPlugin> plugin;
};

XvfbServer* EditorOnX11::server = nullptr;

TEST_F(EditorOnX11, OpensOneBorderlessChildOfTheParentWithItsDepthAndVisual) {
    vst2::VstIntPtr answer = -1;
    vst2::ERect* rect = plugin->editGetRect(&answer);
    EXPECT_EQ(answer, 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->bottom, 0);
    EXPECT_EQ(rect->right, 0);

    ASSERT_EQ(plugin->editOpen(parent), 1);
    const auto kids = screen->children(parent);
    ASSERT_EQ(kids.size(), 1u);
    xcb_connection_t* c = screen->conn;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[0]), nullptr);
    xcb_get_geometry_reply_t* pg = xcb_get_geometry_reply(c, xcb_get_geometry(c, parent), nullptr);
    ASSERT_TRUE(g && pg);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);
    EXPECT_EQ(g->width, 610);
    EXPECT_EQ(g->height, 130);
    EXPECT_EQ(g->border_width, 0);
    EXPECT_EQ(g->depth, pg->depth);
    std::free(g);
    std::free(pg);
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[0]), nullptr);
    auto* pa = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, parent), nullptr);
    ASSERT_TRUE(a && pa);
    EXPECT_EQ(a->visual, pa->visual);
    EXPECT_EQ(a->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(a);
    std::free(pa);

    rect = plugin->editGetRect(&answer);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 130);
    EXPECT_EQ(rect->right, 610);
    EXPECT_EQ(plugin->editIdle(), 0);
    EXPECT_EQ(plugin->editClose(), 0);
    EXPECT_TRUE(screen->children(parent).empty());
    EXPECT_EQ(plugin->editGetRect()->right, 610);
}

TEST_F(EditorOnX11, PanelPicturesAtProgramZeroAndWithTheRateKnobHeld) {
    // A synced block, so that the plug-in has a sync rate for the Rate label.
    plugin->setTransport(120.0, 0.0, true);
    std::vector<float> in(256, 0.0f), outL(256), outR(256);
    plugin->processReplacing(in.data(), in.data(), outL.data(), outR.data(), 256);
    openEditor();
    ASSERT_TRUE(waitForLitLed(kSyncLedX));
    const Shot program0 = screen->grab(parent);
    savePicture(program0, "panel-program0.png");
    // Program 0: Delay 80, Rate 60, Depth 50, Feedback 170 (of 200), Mix 50, Level 80.
    struct Pointer {
        int x, y;
    };
    const Pointer pointers[] = {{knobX(0, 33), knobY(20)}, {knobX(1, 26), knobY(9)},
                                {knobX(2, 20), knobY(7)},  {knobX(3, 33), knobY(23)},
                                {knobX(4, 20), knobY(7)},  {knobX(5, 33), knobY(20)}};
    for (const auto& p : pointers) EXPECT_TRUE(pointerAt(program0, p.x, p.y)) << p.x << "," << p.y;
    EXPECT_FALSE(pointerAt(program0, knobX(2, 20), knobY(33)));  // no pointer opposite Depth's
    EXPECT_EQ(program0.at(kSpreadLedX, kLedY), kLitRed);
    EXPECT_EQ(program0.at(kSyncLedX, kLedY), kLitRed);
    EXPECT_NE(program0.at(166, 32), kTooltip);  // no label while nothing is held

    // Hold Rate at the top of its scale.
    screen->moveMouse(knobX(1, 20), knobY(1));
    screen->button(1, true);
    ASSERT_TRUE(waitForAutomations(2));
    ASSERT_TRUE(screenShows([](const Shot& s) { return s.at(166, 32) == kTooltip; }));
    const Shot held = screen->grab(parent);
    savePicture(held, "panel-rate-held.png");
    EXPECT_TRUE(pointerAt(held, knobX(1, 20), knobY(7)));  // Rate now points up
    EXPECT_EQ(plugin->automations()[0].index, 1);
    EXPECT_EQ(plugin->automations()[0].value, 0.5f);
    screen->button(1, false);
    EXPECT_TRUE(screenShows([](const Shot& s) { return s.at(166, 32) != kTooltip; }));
}

TEST_F(EditorOnX11, PressSendsTheValueTwiceAndRepeatsWhileHeld) {
    openEditor();
    screen->moveMouse(knobX(0, 20), knobY(35));  // straight below Delay's centre: the gap, Max
    screen->button(1, true);
    ASSERT_TRUE(waitForAutomations(2));
    ASSERT_TRUE(waitForAutomations(3)) << "no repetition";  // 250 ms later
    ASSERT_TRUE(waitForAutomations(5));                     // and again
    for (const auto& a : plugin->automations()) {
        EXPECT_EQ(a.index, 0);
        EXPECT_EQ(a.value, 1.0f);
    }
    EXPECT_EQ(plugin->getParameter(0), 1.0f);
    screen->button(1, false);
    // Released once the label has gone; from then on nothing repeats.
    ASSERT_TRUE(screenShows([](const Shot& s) { return s.at(91, 32) != kTooltip; }));
    const std::size_t count = plugin->automations().size();
    idleFor(600ms);
    EXPECT_EQ(plugin->automations().size(), count);
}

TEST_F(EditorOnX11, DragFollowsTheMouseButNeverCrossesTheGap) {
    openEditor();
    plugin->setParameter(0, 0.1f);
    ASSERT_TRUE(screenShows([](const Shot& s) { return pointerAt(s, knobX(0, 9), knobY(26)); }));
    plugin->clearAutomations();
    screen->moveMouse(knobX(0, 9), knobY(26));  // on the pointer at Position 10
    screen->button(1, true);
    ASSERT_TRUE(waitForAutomations(1));
    screen->moveMouse(knobX(0, 20), knobY(38));  // into the gap: 100 is too far from 10
    idleFor(100ms);
    screen->moveMouse(knobX(0, 1), knobY(20));  // left of the centre: 20
    ASSERT_TRUE(waitForAutomations(2));
    screen->moveMouse(knobX(0, 20), knobY(1));  // the top: 50
    ASSERT_TRUE(waitForAutomations(3));
    screen->moveMouse(600, knobY(20));  // far outside the knob, still its mouse: right, 80
    ASSERT_TRUE(waitForAutomations(4));
    screen->button(1, false);
    const std::vector<Automation> expected{{0, 0.1f}, {0, 0.2f}, {0, 0.5f}, {0, 0.8f}};
    EXPECT_TRUE(sameAutomations(plugin->automations(), expected))
        << describe(plugin->automations());
}

TEST_F(EditorOnX11, FeedbackKnobSendsItsDoubleRange) {
    openEditor();
    plugin->setParameter(3, 0.5f);
    ASSERT_TRUE(screenShows([](const Shot& s) { return pointerAt(s, knobX(3, 20), knobY(7)); }));
    plugin->clearAutomations();
    screen->moveMouse(knobX(3, 20), knobY(7));
    screen->button(1, true);
    ASSERT_TRUE(waitForAutomations(1));
    screen->moveMouse(knobX(3, 39), knobY(15));  // 75 degrees: Position 150
    ASSERT_TRUE(waitForAutomations(2));
    screen->button(1, false);
    const std::vector<Automation> expected{{3, 0.5f}, {3, 0.75f}};
    EXPECT_TRUE(sameAutomations(plugin->automations(), expected))
        << describe(plugin->automations());
    EXPECT_EQ(plugin->getParameter(3), 0.75f);
}

TEST_F(EditorOnX11, SwitchesToggleTheirLedsAndSend) {
    openEditor();
    click(271, 51);  // Spread: lit, so off
    ASSERT_TRUE(waitForAutomations(1));
    EXPECT_TRUE(screenShows([](const Shot& s) { return s.at(kSpreadLedX, kLedY) != kLitRed; }));
    click(175, 51);  // Sync.: off
    ASSERT_TRUE(waitForAutomations(2));
    click(271, 51);  // Spread: on again
    ASSERT_TRUE(waitForAutomations(3));
    EXPECT_TRUE(waitForLitLed(kSpreadLedX));
    const std::vector<Automation> expected{{6, 0.0f}, {7, 0.0f}, {6, 1.0f}};
    EXPECT_TRUE(sameAutomations(plugin->automations(), expected))
        << describe(plugin->automations());
    EXPECT_EQ(plugin->getParameter(6), 1.0f);
    EXPECT_EQ(plugin->getParameter(7), 0.0f);
}

TEST_F(EditorOnX11, HostChangeShowsAtTheNextTickNotAtTheChange) {
    openEditor();
    plugin->setParameter(2, 0.25f);
    // The change itself draws nothing: Depth still points up.
    const Shot before = screen->grab(parent);
    EXPECT_TRUE(pointerAt(before, knobX(2, 20), knobY(7)));
    idleFor(150ms);  // longer than the refresh period
    EXPECT_TRUE(screenShows([](const Shot& s) { return pointerAt(s, knobX(2, 7), knobY(17)); }));
    // A program change too: program 9 has Spread off.
    plugin->setProgram(9);
    idleFor(150ms);
    EXPECT_TRUE(screenShows([](const Shot& s) { return s.at(kSpreadLedX, kLedY) != kLitRed; }));
    EXPECT_TRUE(plugin->automations().empty());  // nothing went back to the host
}

TEST_F(EditorOnX11, OpenOpenCloseAndCloseWithoutOpen) {
    EXPECT_EQ(plugin->editClose(), 0);  // nothing open: ignored
    const xcb_window_t other = screen->makeParent(700, 200, 0, 300);
    ASSERT_EQ(plugin->editOpen(parent), 1);
    ASSERT_EQ(plugin->editOpen(other), 1);
    EXPECT_EQ(screen->children(parent).size(), 1u);
    EXPECT_TRUE(screen->children(other).empty());  // the window stays where it was made
    EXPECT_EQ(plugin->editClose(), 0);
    EXPECT_EQ(screen->children(parent).size(), 1u);
    EXPECT_EQ(plugin->editClose(), 0);
    EXPECT_TRUE(screen->children(parent).empty());
    ASSERT_EQ(plugin->editOpen(other), 1);
    EXPECT_EQ(screen->children(other).size(), 1u);
    EXPECT_EQ(plugin->editClose(), 0);
}

TEST_F(EditorOnX11, EffCloseWithTheWindowOpenRemovesIt) {
    openEditor();
    EXPECT_EQ(screen->children(parent).size(), 1u);
    plugin->close();
    EXPECT_TRUE(screen->children(parent).empty());
}

TEST_F(EditorOnX11, InvalidParentAnswersZeroAndLeavesNothing) {
    const int descriptors = openDescriptors();
    xcb_connection_t* c = screen->conn;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->screen->root_depth, pixmap, parent, 8, 8);
    const xcb_window_t inputOnly = xcb_generate_id(c);
    xcb_create_window(c, 0, inputOnly, parent, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    screen->sync();
    const unsigned long bad[] = {0, 0x1fffffff, 0xdeadbeefcafeul, pixmap, inputOnly};
    for (unsigned long id : bad) {
        EXPECT_EQ(plugin->editOpen(id), 0) << id;
        EXPECT_EQ(plugin->editIdle(), 0);
        EXPECT_EQ(plugin->editGetRect()->right, 0);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    // Nothing was counted: one open and one close make and remove a window as usual.
    ASSERT_EQ(plugin->editOpen(parent), 1);
    EXPECT_EQ(plugin->editClose(), 0);
    EXPECT_EQ(screen->children(parent).size(), 1u);  // only the input-only window
}

TEST_F(EditorOnX11, NoDisplayAnswersZeroAndAudioGoesOn) {
    const std::string display = server->display();
    unsetenv("DISPLAY");
    const int descriptors = openDescriptors();
    EXPECT_EQ(plugin->editOpen(parent), 0);
    EXPECT_EQ(plugin->editIdle(), 0);
    EXPECT_EQ(plugin->editClose(), 0);
    EXPECT_EQ(openDescriptors(), descriptors);
    std::vector<float> in(512), outL(512), outR(512);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.05f * static_cast<float>(i));
    plugin->processReplacing(in.data(), in.data(), outL.data(), outR.data(), 512);
    double energy = 0;
    for (float v : outL) {
        ASSERT_TRUE(std::isfinite(v));
        energy += v * v;
    }
    EXPECT_GT(energy, 1.0);
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_EQ(plugin->editOpen(parent), 1);
    EXPECT_EQ(plugin->editClose(), 0);
}

TEST_F(EditorOnX11, ServerThatGoesAwayEndsNothingButTheWindow) {
    XvfbServer doomed;
    ASSERT_TRUE(doomed.running()) << doomed.error();
    auto doomedScreen = std::make_unique<HostScreen>(doomed.display());
    ASSERT_TRUE(doomedScreen->ok);
    const xcb_window_t doomedParent = doomedScreen->makeParent();
    setenv("DISPLAY", doomed.display().c_str(), 1);
    ASSERT_EQ(plugin->editOpen(doomedParent), 1);
    setenv("DISPLAY", server->display().c_str(), 1);
    idleFor(50ms);
    doomed.stop();
    idleFor(300ms);  // pumps a broken connection: nothing may crash or exit
    EXPECT_EQ(plugin->editGetRect()->right, 610);
    std::vector<float> in(256, 0.25f), outL(256), outR(256);
    plugin->processReplacing(in.data(), in.data(), outL.data(), outR.data(), 256);
    plugin->setParameter(2, 0.3f);
    idleFor(150ms);
    EXPECT_EQ(plugin->editClose(), 0);
    doomedScreen.reset();
    // The editor opens again on a live server.
    ASSERT_EQ(plugin->editOpen(parent), 1);
    EXPECT_TRUE(waitForLitLed(kSpreadLedX));
    EXPECT_EQ(plugin->editClose(), 0);
}

TEST_F(EditorOnX11, ParentDestroyedBeforeCloseIsSurvived) {
    openEditor();
    xcb_destroy_window(screen->conn, parent);
    screen->sync();
    idleFor(150ms);
    EXPECT_EQ(plugin->editClose(), 0);
    // A second open while the first window died with its parent makes a new one.
    const xcb_window_t next = screen->makeParent();
    ASSERT_EQ(plugin->editOpen(next), 1);
    ASSERT_EQ(plugin->editOpen(next), 1);
    EXPECT_EQ(screen->children(next).size(), 1u);
    xcb_destroy_window(screen->conn, next);
    screen->sync();
    idleFor(50ms);
    const xcb_window_t third = screen->makeParent();
    ASSERT_EQ(plugin->editOpen(third), 1);  // replaces the window that died with `next`
    EXPECT_EQ(screen->children(third).size(), 1u);
    parent = third;
    EXPECT_TRUE(waitForLitLed(kSpreadLedX));
    plugin->editClose();
    plugin->editClose();
    plugin->editClose();
    EXPECT_TRUE(screen->children(third).empty());
}

TEST_F(EditorOnX11, OpeningAndClosingHundredsOfTimesLeavesNothing) {
    // Memory is checked by the sanitizer build's leak detector at exit; here descriptors and
    // windows.
    ASSERT_EQ(plugin->editOpen(parent), 1);
    plugin->editIdle();
    EXPECT_EQ(plugin->editClose(), 0);
    const int descriptors = openDescriptors();
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(plugin->editOpen(parent), 1);
        plugin->setParameter(i % 6, static_cast<float>(i % 11) / 10.0f);
        plugin->editIdle();
        ASSERT_EQ(plugin->editClose(), 0);
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(screen->children(parent).empty());
}

}  // namespace
}  // namespace veltrim

// SPDX-License-Identifier: MIT
// Proves the CLAP panel as a host meets it, in a private Xvfb: the window APIs it takes, that
// create fails when the host offers neither timer-support nor posix-fd-support, the embedded
// order (create, set_scale refused, get_size 610 x 130, set_parent, show) putting a 610 x 130
// child into the host's window (twice that with VELTRIM_UI_SCALE=2, or at the display's Xft.dpi
// of 192, which the host is asked to make room for), the panel running on the
// host's timer (at the editor's pump period) and on the host watching its X connection (each alone,
// too), a knob dragged with XTest reaching the host as a gesture with its values on the next flush
// (asked for with request_flush), a host change moving the panel without anything sent back, hide
// and show, and destroy leaving no window, timer or fd behind. At the host's scale (set_scale),
// the picture at 2x is the 1x picture drawn finer, within a tolerance that a knob drawn 2 pixels
// off exceeds; a click and a drag over the same distance in panel pixels send the same values at
// 1x, 1.5x and 2x; the wheel changes nothing at 2x. The first picture is saved as clap-panel.png
// in the build folder, the one at 2x as clap-panel-2x.png.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clap_fixture.h"
#include "tests/editor/panel_compare.h"
#include "tests/editor/panel_points.h"
#include "tests/editor/x11_screen.h"
#include "tests/editor/xvfb_server.h"

namespace veltrim::claptest {
namespace {

using claphost::ClapHost;
using claphost::Event;
using claphost::HostOffer;
using namespace std::chrono_literals;
using testing::HostScreen;
using testing::kLedY;
using testing::kLitRed;
using testing::kSpreadLedX;
using testing::kSyncLedX;
using testing::Shot;
using testing::XvfbServer;

class ClapGui : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new XvfbServer(2048, 1024);  // room for the panel at 2x
        if (server->running()) setenv("DISPLAY", server->display().c_str(), 1);
        setenv("LC_ALL", "C", 1);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        unsetenv("VELTRIM_UI_SCALE");
        ASSERT_TRUE(server->running()) << server->error();
        screen = std::make_unique<HostScreen>(server->display());
        ASSERT_TRUE(screen->ok);
        parent = screen->makeParent(1300, 300);
    }
    void TearDown() override {
        host.reset();
        if (screen && screen->ok) screen->setResources("");  // the server outlives the test
        screen.reset();
    }

    void start(HostOffer offer = {}) {
        host = std::make_unique<ClapHost>(clapLibrary(), offer);
        ASSERT_TRUE(host->valid());
        gui = host->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
    }
    // The embedded order a host follows, at the host's `factor`.
    void open(double factor = 1.0) {
        ASSERT_TRUE(gui->create(host->instance(), CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(gui->set_scale(host->instance(), factor));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->get_size(host->instance(), &width, &height));
        EXPECT_EQ(width, static_cast<std::uint32_t>(std::lround(610 * factor)));
        EXPECT_EQ(height, static_cast<std::uint32_t>(std::lround(130 * factor)));
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE(gui->set_parent(host->instance(), &window));
        ASSERT_TRUE(gui->show(host->instance()));
    }
    // The host's main loop: its timers and fds, until `done` or a generous time-out.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            host->runTimers();
            host->runFds();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    void pumpFor(std::chrono::milliseconds span) {
        pumpUntil([] { return false; }, span);
    }
    bool ledLit(int x) {
        const Shot s = screen->grab(parent);
        return !s.pixels.empty() && s.at(x, kLedY) == kLitRed;
    }
    bool waitForLed(int x, bool lit) {
        return pumpUntil([&] { return ledLit(x) == lit; });
    }

    // The embedded order at the host's `factor`, until the first picture shows.
    void openAt(double factor) {
        ASSERT_NO_FATAL_FAILURE(open(factor));
        const int x = testing::devicePixel(kSpreadLedX, factor);
        const int y = testing::devicePixel(kLedY, factor);
        ASSERT_TRUE(pumpUntil([&] {
            const Shot s = screen->grab(parent, x + 1, y + 1);
            return !s.pixels.empty() && s.at(x, y) == kLitRed;
        })) << "no picture at "
            << factor;
    }
    // The whole panel as it shows once a refresh has run.
    Shot picture(double factor) {
        pumpFor(150ms);
        return screen->grab(parent, static_cast<int>(std::lround(610 * factor)),
                            static_cast<int>(std::lround(130 * factor)));
    }
    void moveTo(int x, int y, double factor) {
        screen->moveMouse(testing::devicePixel(x, factor), testing::devicePixel(y, factor));
    }
    // Flushes, adding what the plug-in sent to `sent`; true when it sent anything.
    bool takeSent() {
        host->flush();
        sent.insert(sent.end(), host->out.events.begin(), host->out.events.end());
        return !host->out.events.empty();
    }
    // Pumps and flushes until `sent` holds at least `count` events.
    bool sentAtLeast(std::size_t count) {
        return pumpUntil([&] {
            takeSent();
            return sent.size() >= count;
        });
    }

    static XvfbServer* server;
    std::vector<Event> sent;
    std::unique_ptr<HostScreen> screen;
    xcb_window_t parent = 0;
    std::unique_ptr<ClapHost> host;
    const clap_plugin_gui_t* gui = nullptr;
};

XvfbServer* ClapGui::server = nullptr;

TEST_F(ClapGui, TakesEmbeddedX11Only) {
    start();
    const clap_plugin_t* p = host->instance();
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    const Case cases[] = {{"x11", false, true},      {"x11", true, false},
                          {"wayland", false, false}, {"win32", false, false},
                          {"cocoa", false, false},   {"", false, false}};
    for (const Case& k : cases) {
        EXPECT_EQ(gui->is_api_supported(p, k.api, k.floating), k.supported) << k.api;
        if (!k.supported) {
            EXPECT_FALSE(gui->create(p, k.api, k.floating)) << k.api;
        }
    }
    EXPECT_FALSE(gui->is_api_supported(p, nullptr, false));
    EXPECT_FALSE(gui->create(p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->can_resize(p));
    clap_gui_resize_hints_t hints{};
    EXPECT_FALSE(gui->get_resize_hints(p, &hints));
    std::uint32_t width = 300, height = 300;
    EXPECT_FALSE(gui->adjust_size(p, &width, &height));
    EXPECT_EQ(width, 610u);
    EXPECT_EQ(height, 130u);
    EXPECT_TRUE(gui->set_size(p, 610, 130));
    EXPECT_FALSE(gui->set_size(p, 611, 130));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    EXPECT_FALSE(gui->set_parent(p, &window)) << "before create";
    EXPECT_FALSE(gui->set_transient(p, &window));
    EXPECT_TRUE(screen->children(parent).empty());
}

TEST_F(ClapGui, CreateFailsWithoutTimerOrFdFromTheHost) {
    HostOffer offer;
    offer.timer = offer.fd = false;
    start(offer);
    EXPECT_FALSE(gui->create(host->instance(), CLAP_WINDOW_API_X11, false));
    EXPECT_TRUE(screen->children(parent).empty());
}

TEST_F(ClapGui, PanelTakesTheUsersScaleAndGivesItsSizeInDevicePixels) {
    setenv("VELTRIM_UI_SCALE", "2", 1);
    start();
    ASSERT_TRUE(gui->create(host->instance(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->set_scale(host->instance(), 1.5));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(host->instance(), &width, &height));
    EXPECT_EQ(width, 1220u);
    EXPECT_EQ(height, 260u);
    EXPECT_TRUE(gui->set_size(host->instance(), 1220, 260));
    EXPECT_FALSE(gui->set_size(host->instance(), 610, 130));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(host->instance(), &window));
    const auto kids = screen->children(parent);
    ASSERT_EQ(kids.size(), 1u);
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(screen->conn, xcb_get_geometry(screen->conn, kids[0]), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 1220);
    EXPECT_EQ(g->height, 260);
    std::free(g);
    EXPECT_TRUE(host->resizeRequests.empty()) << "the size it gave holds";
    gui->destroy(host->instance());
    unsetenv("VELTRIM_UI_SCALE");
}

TEST_F(ClapGui, PanelTakesTheHostsScaleBeforeAndWhileOpen) {
    // The display says 2x; the host's own scale wins over it.
    screen->setResources("Xft.dpi:\t192\n");
    start();
    ASSERT_TRUE(gui->create(host->instance(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->set_scale(host->instance(), std::nan("")));
    EXPECT_TRUE(gui->set_scale(host->instance(), 1.5));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(host->instance(), &width, &height));
    EXPECT_EQ(width, 915u);
    EXPECT_EQ(height, 195u);
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(host->instance(), &window));
    auto childSize = [this] {
        const auto kids = screen->children(parent);
        if (kids.size() != 1u) return std::pair<int, int>{0, 0};
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(screen->conn, xcb_get_geometry(screen->conn, kids[0]), nullptr);
        if (!g) return std::pair<int, int>{0, 0};
        const std::pair<int, int> size{g->width, g->height};
        std::free(g);
        return size;
    };
    EXPECT_EQ(childSize(), (std::pair<int, int>{915, 195}));
    EXPECT_TRUE(host->resizeRequests.empty()) << "the size it gave holds";
    // A new scale while open: the panel follows and the host is asked for the new size.
    EXPECT_TRUE(gui->set_scale(host->instance(), 3.0));
    EXPECT_EQ(childSize(), (std::pair<int, int>{1830, 390}));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> asked{{1830, 390}};
    EXPECT_EQ(host->resizeRequests, asked);
    gui->destroy(host->instance());
}

TEST_F(ClapGui, PictureAtTwiceTheHostsScaleIsTheSamePanelDrawnFiner) {
    Shot at1, at2;
    for (const auto& [factor, shot] : {std::pair<double, Shot*>{1.0, &at1}, {2.0, &at2}}) {
        start();
        openAt(factor);
        *shot = picture(factor);
        gui->destroy(host->instance());
        host.reset();
    }
    testing::savePng(at2, std::string(VELTRIM_CLAP_PICTURES) + "/clap-panel-2x.png");
    testing::expectSamePanelDrawnFiner(at1, at2);
}

TEST_F(ClapGui, ClickAndDragOverTheSamePanelDistanceSendTheSameValuesAtEachScale) {
    const int kx = testing::kKnobLeft[0], ky = testing::kKnobTop;
    // Delay dragged from its pointer (at 10 %): across the gap below the knob (ignored), then
    // left, up and far right, in panel pixels from the knob's top-left.
    const std::pair<int, int> drag[] = {{20, 38}, {1, 20}, {20, 1}, {40, 20}};
    // What the host hears at every scale: the drag as the panel's own tests know it at 1x, the
    // press on Depth sent twice, then Spread off, each as a gesture.
    struct Sent {
        std::uint16_t type;
        clap_id id;
        double value;
    };
    constexpr std::uint16_t kBegin = CLAP_EVENT_PARAM_GESTURE_BEGIN;
    constexpr std::uint16_t kValue = CLAP_EVENT_PARAM_VALUE;
    constexpr std::uint16_t kEnd = CLAP_EVENT_PARAM_GESTURE_END;
    const Sent expected[] = {
        {kBegin, 0, 0.0},   {kValue, 0, 0.1f}, {kValue, 0, 0.2f}, {kValue, 0, 0.5},
        {kValue, 0, 0.8f},  {kEnd, 0, 0.0},    {kBegin, 2, 0.0},  {kValue, 2, 0.05f},
        {kValue, 2, 0.05f}, {kEnd, 2, 0.0},    {kBegin, 6, 0.0},  {kValue, 6, 0.0},
        {kEnd, 6, 0.0},
    };
    for (const double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        start();  // a new instance at each scale, from program 0 (Spread on)
        openAt(factor);
        host->flush({claphost::paramValue(0, 0, 0.1)});  // Delay's pointer at Position 10
        pumpFor(150ms);
        host->flush();
        sent.clear();
        moveTo(kx + 9, ky + 26, factor);
        screen->button(1, true);
        ASSERT_TRUE(sentAtLeast(1));
        for (const auto& [x, y] : drag) {
            const std::size_t before = sent.size();
            moveTo(kx + x, ky + y, factor);
            if (y == 38)
                pumpFor(100ms);
            else
                ASSERT_TRUE(sentAtLeast(before + 1)) << "to " << x << "," << y;
        }
        screen->button(1, false);
        ASSERT_TRUE(pumpUntil([&] {
            takeSent();
            return !sent.empty() && sent.back().type == kEnd;
        }));
        // A press on Depth's face, off its pointer, at the lower left (Position 5).
        std::size_t before = sent.size();
        moveTo(testing::kKnobLeft[2] + 16, ky + 24, factor);
        screen->button(1, true);
        ASSERT_TRUE(sentAtLeast(before + 3));
        screen->button(1, false);
        ASSERT_TRUE(pumpUntil([&] {
            takeSent();
            return sent.back().type == kEnd;
        }));
        // A click on the Spread switch.
        before = sent.size();
        moveTo(testing::kSpreadClickX, testing::kSwitchClickY, factor);
        screen->button(1, true);
        screen->button(1, false);
        ASSERT_TRUE(pumpUntil([&] {
            takeSent();
            return sent.size() > before && sent.back().type == kEnd;
        }));
        pumpFor(50ms);
        takeSent();
        gui->destroy(host->instance());

        ASSERT_EQ(sent.size(), std::size(expected));
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].type, expected[i].type) << "#" << i;
            EXPECT_EQ(sent[i].id, expected[i].id) << "#" << i;
            EXPECT_EQ(sent[i].value, expected[i].value) << "#" << i;
        }
        EXPECT_EQ(host->paramValue(0), static_cast<double>(0.8f));
        EXPECT_EQ(host->paramValue(2), static_cast<double>(0.05f));
        EXPECT_EQ(host->paramValue(6), 0.0);
        host.reset();
    }
}

TEST_F(ClapGui, WheelChangesNothingAtTwiceTheHostsScale) {
    start();
    openAt(2.0);
    const Shot before = picture(2.0);
    host->flush();
    const int requests = host->flushRequests;
    for (int knob = 0; knob < 6; ++knob) {
        moveTo(testing::kKnobLeft[knob] + 20, testing::kKnobTop + 20, 2.0);
        for (int button : {4, 5, 6, 7}) {
            screen->button(button, true);
            screen->button(button, false);
        }
    }
    const Shot after = picture(2.0);
    EXPECT_EQ(host->flushRequests, requests);
    host->flush();
    EXPECT_TRUE(host->out.events.empty());
    EXPECT_EQ(before.pixels, after.pixels);
    gui->destroy(host->instance());
}

TEST_F(ClapGui, PanelAtTheDisplaysScaleTellsThatSizeFirst) {
    // Without a factor from the host, the display's (Xft.dpi) counts: get_size before the panel
    // opens already gives the size it opens at, so the host need not resize it.
    screen->setResources("Xft.dpi:\t192\n");
    start();
    ASSERT_TRUE(gui->create(host->instance(), CLAP_WINDOW_API_X11, false));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(host->instance(), &width, &height));
    EXPECT_EQ(width, 1220u);
    EXPECT_EQ(height, 260u);
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(host->instance(), &window));
    EXPECT_TRUE(host->resizeRequests.empty());
    const auto kids = screen->children(parent);
    ASSERT_EQ(kids.size(), 1u);
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(screen->conn, xcb_get_geometry(screen->conn, kids[0]), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 1220);
    EXPECT_EQ(g->height, 260);
    std::free(g);
    gui->destroy(host->instance());
}

TEST_F(ClapGui, SetParentFailsWhenTheHostRunsNeitherTimerNorFd) {
    HostOffer offer;
    offer.acceptRegistrations = false;
    start(offer);
    ASSERT_TRUE(gui->create(host->instance(), CLAP_WINDOW_API_X11, false));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    EXPECT_FALSE(gui->set_parent(host->instance(), &window));
    EXPECT_FALSE(gui->show(host->instance()));
    EXPECT_TRUE(screen->children(parent).empty());
    gui->destroy(host->instance());
}

TEST_F(ClapGui, PanelRunsEmbeddedOnTheHostsTimerAndFdAndSendsADragAsAGesture) {
    start();
    open();
    // A 610 x 130 child of the host's window, mapped at its top-left.
    const auto kids = screen->children(parent);
    ASSERT_EQ(kids.size(), 1u);
    xcb_connection_t* c = screen->conn;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[0]), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);
    EXPECT_EQ(g->width, 610);
    EXPECT_EQ(g->height, 130);
    std::free(g);
    // One timer at the pump period, and the panel's X connection watched for reading.
    ASSERT_EQ(host->timers.size(), 1u);
    EXPECT_EQ(host->timers.begin()->second, 50u);
    ASSERT_EQ(host->fds.size(), 1u);
    EXPECT_EQ(host->fds.begin()->second, clap_posix_fd_flags_t{CLAP_POSIX_FD_READ});

    // Program 0 has both switches on; the first picture shows them.
    ASSERT_TRUE(waitForLed(kSpreadLedX, true));
    ASSERT_TRUE(waitForLed(kSyncLedX, true));
    EXPECT_GT(host->timerCalls, 0);
    testing::savePng(screen->grab(parent), std::string(VELTRIM_CLAP_PICTURES) + "/clap-panel.png");
    std::cout << "  screenshot: " << VELTRIM_CLAP_PICTURES << "/clap-panel.png\n";
    host->flush();
    EXPECT_TRUE(host->out.events.empty()) << "opening sends nothing";

    // Delay's knob, dragged from its pointer up to the top, then left of the centre.
    const int before = host->flushRequests;
    screen->moveMouse(31 + 33, 72);
    screen->button(1, true);
    ASSERT_TRUE(pumpUntil([&] { return host->flushRequests > before; }));
    screen->moveMouse(51, 53);
    pumpFor(100ms);
    screen->moveMouse(31 + 1, 72);
    pumpFor(100ms);
    screen->button(1, false);
    pumpFor(150ms);
    // Not processing: the edits wait for the flush the plug-in asked for.
    host->flush();
    const std::vector<Event>& sent = host->out.events;
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(sent.front().id, 0u);
    EXPECT_EQ(sent.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(sent.back().id, 0u);
    for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i].type, CLAP_EVENT_PARAM_VALUE) << i;
        EXPECT_EQ(sent[i].id, 0u) << i;
    }
    EXPECT_EQ(sent[sent.size() - 2].value, host->paramValue(0).value());
    EXPECT_EQ(host->paramValue(0), static_cast<double>(0.2f));
    host->flush();
    EXPECT_TRUE(host->out.events.empty()) << "each edit goes once";

    // A host change moves the panel (Spread's LED goes out) and is not sent back.
    host->flush({claphost::paramValue(0, 6, 0.0)});
    EXPECT_TRUE(host->out.events.empty());
    ASSERT_TRUE(waitForLed(kSpreadLedX, false));
    host->flush();
    EXPECT_TRUE(host->out.events.empty());

    // While processing, an edit goes out with the next block instead of asking for a flush.
    ASSERT_TRUE(host->activate(48000));
    ASSERT_TRUE(host->startProcessing());
    const int requests = host->flushRequests;
    screen->moveMouse(testing::kSpreadClickX, testing::kSwitchClickY);
    screen->button(1, true);
    screen->button(1, false);
    ASSERT_TRUE(waitForLed(kSpreadLedX, true));
    EXPECT_EQ(host->flushRequests, requests);
    claphost::StereoBlock block(64);
    ASSERT_EQ(host->process(block, 64), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(host->out.events.size(), 3u);
    EXPECT_EQ(host->out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(host->out.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(host->out.events[1].id, 6u);
    EXPECT_EQ(host->out.events[1].value, 1.0);
    EXPECT_EQ(host->out.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    host->stopProcessing();
    host->deactivate();

    // Hide takes the panel away with its timer and fd; show brings it back as it was.
    ASSERT_TRUE(gui->hide(host->instance()));
    EXPECT_TRUE(screen->children(parent).empty());
    EXPECT_TRUE(host->timers.empty());
    EXPECT_TRUE(host->fds.empty());
    ASSERT_TRUE(gui->show(host->instance()));
    EXPECT_EQ(screen->children(parent).size(), 1u);
    EXPECT_EQ(host->timers.size(), 1u);
    EXPECT_EQ(host->fds.size(), 1u);
    ASSERT_TRUE(waitForLed(kSpreadLedX, true));

    gui->destroy(host->instance());
    EXPECT_TRUE(screen->children(parent).empty());
    EXPECT_TRUE(host->timers.empty());
    EXPECT_TRUE(host->fds.empty());
    // Created again, it opens again.
    open();
    EXPECT_EQ(screen->children(parent).size(), 1u);
    gui->destroy(host->instance());
}

TEST_F(ClapGui, EitherTheTimerOrTheFdAloneRunsThePanel) {
    for (const bool timerOnly : {true, false}) {
        SCOPED_TRACE(timerOnly ? "timer only" : "fd only");
        HostOffer offer;
        offer.timer = timerOnly;
        offer.fd = !timerOnly;
        start(offer);
        open();
        EXPECT_EQ(host->timers.size(), timerOnly ? 1u : 0u);
        EXPECT_EQ(host->fds.size(), timerOnly ? 0u : 1u);
        ASSERT_TRUE(waitForLed(kSyncLedX, true));
        // A click reaches the panel only through what the host runs.
        const int requests = host->flushRequests;
        screen->moveMouse(testing::kSyncClickX, testing::kSwitchClickY);
        screen->button(1, true);
        screen->button(1, false);
        ASSERT_TRUE(pumpUntil([&] { return host->flushRequests > requests; }));
        ASSERT_TRUE(waitForLed(kSyncLedX, false));
        EXPECT_GT(timerOnly ? host->timerCalls : host->fdCalls, 0);
        EXPECT_EQ(host->paramValue(7), 0.0);
        gui->destroy(host->instance());
        host.reset();
    }
}

TEST_F(ClapGui, DestroyingTheInstanceWithItsPanelOpenLeavesNothing) {
    start();
    open();
    ASSERT_TRUE(waitForLed(kSyncLedX, true));
    host->destroy();
    EXPECT_TRUE(screen->children(parent).empty());
    EXPECT_TRUE(host->timers.empty());
    EXPECT_TRUE(host->fds.empty());
}

TEST_F(ClapGui, AParentThatIsNoWindowIsRefused) {
    start();
    ASSERT_TRUE(gui->create(host->instance(), CLAP_WINDOW_API_X11, false));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = 0x1fffffff;
    EXPECT_FALSE(gui->set_parent(host->instance(), &window));
    window.api = "wayland";
    window.x11 = parent;
    EXPECT_FALSE(gui->set_parent(host->instance(), &window));
    EXPECT_FALSE(gui->set_parent(host->instance(), nullptr));
    EXPECT_TRUE(host->timers.empty());
    EXPECT_TRUE(host->fds.empty());
    EXPECT_TRUE(screen->children(parent).empty());
    gui->destroy(host->instance());
}

}  // namespace
}  // namespace veltrim::claptest

// SPDX-License-Identifier: MIT
// Proves the VST 3 edition's panel as a Linux VST 3 host meets it, on a private Xvfb: the view
// that createView("editor") gives supports X11 window IDs only, is 610 x 130, embeds one window
// of that size in the host's parent, and runs only from the host's run loop (exactly one file
// descriptor and one timer registered, no thread of its own); firing them keeps it alive and
// draws the panel; a click and a drag reach the component handler as beginEdit, performEdit and
// endEdit, while a host's own change moves the knob without any edit coming back; at the host's
// content scale (setContentScaleFactor), the picture at 2x is the 1x picture drawn finer, within
// a tolerance that a knob drawn 2 pixels off exceeds, a click and a drag over the same distance
// in panel pixels edit the same values at 1x, 1.5x and 2x, and the wheel changes nothing; a program
// change made by a block reaches the host as restartComponent from the timer, once; removed()
// unregisters both and takes the window away.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/editor/panel_compare.h"
#include "tests/editor/panel_points.h"
#include "tests/editor/x11_screen.h"
#include "tests/editor/xvfb_server.h"
#include "tests/vst3/vst3_fixture.h"

namespace veltrim::vst3test {
namespace {

using testing::HostScreen;
using testing::Shot;
using testing::XvfbServer;
using Kind = ComponentHandler::Kind;

class View : public Vst3Test {
  protected:
    static void SetUpTestSuite() {
        Vst3Test::SetUpTestSuite();
        server = new XvfbServer(2048, 1024);  // room for the panel at 2x
        if (server->running()) setenv("DISPLAY", server->display().c_str(), 1);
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
        instance = makeInstance();
        ASSERT_TRUE(instance);
        ASSERT_EQ(instance->controller()->setComponentHandler(&handler), vst3::kResultOk);
    }
    void TearDown() override {
        if (instance) instance->controller()->setComponentHandler(nullptr);
        instance.reset();
        screen.reset();
    }

    // Pumps the run loop until `done` or a generous time-out.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            frame.pump(10);
            if (done()) return true;
        }
        return false;
    }
    bool screenShows(const std::function<bool(const Shot&)>& test) {
        return pumpUntil([&] {
            const Shot s = screen->grab(parent);
            return !s.pixels.empty() && test(s);
        });
    }
    std::vector<ComponentHandler::Event> edits() {
        std::vector<ComponentHandler::Event> found;
        for (const auto& e : handler.events())
            if (e.kind != Kind::restart) found.push_back(e);
        return found;
    }

    // A new view with its frame, attached to the parent.
    Ref<vst3::IPlugView> attachedView() {
        Ref<vst3::IPlugView> view(instance->controller()->createView(vst3::kEditorViewType));
        EXPECT_TRUE(view);
        if (!view) return view;
        EXPECT_EQ(view->setFrame(&frame), vst3::kResultOk);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                                 vst3::kPlatformTypeX11EmbedWindowID),
                  vst3::kResultOk);
        return view;
    }

    // A view at the host's `factor`, attached to the parent, showing its first picture.
    Ref<vst3::IPlugView> openAt(double factor) {
        Ref<vst3::IPlugView> view(instance->controller()->createView(vst3::kEditorViewType));
        EXPECT_TRUE(view);
        if (!view) return view;
        vst3::IPlugViewContentScaleSupport* scaling = nullptr;
        EXPECT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes,
                                       reinterpret_cast<void**>(&scaling)),
                  vst3::kResultOk);
        if (scaling) {
            EXPECT_EQ(scaling->setContentScaleFactor(static_cast<float>(factor)), vst3::kResultOk);
            scaling->release();
        }
        EXPECT_EQ(view->setFrame(&frame), vst3::kResultOk);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                                 vst3::kPlatformTypeX11EmbedWindowID),
                  vst3::kResultOk);
        const int x = testing::devicePixel(testing::kSpreadLedX, factor);
        const int y = testing::devicePixel(testing::kLedY, factor);
        EXPECT_TRUE(pumpUntil([&] {
            const Shot s = screen->grab(parent, x + 1, y + 1);
            return !s.pixels.empty() && s.at(x, y) == testing::kLitRed;
        })) << "no picture at "
            << factor;
        return view;
    }
    void close(Ref<vst3::IPlugView>& view) {
        EXPECT_EQ(view->removed(), vst3::kResultOk);
        view->setFrame(nullptr);
        view = Ref<vst3::IPlugView>();
    }
    // The whole panel as it shows once a refresh has run.
    Shot picture(double factor) {
        frame.pump(150);
        return screen->grab(parent, static_cast<int>(std::lround(610 * factor)),
                            static_cast<int>(std::lround(130 * factor)));
    }
    void moveTo(int x, int y, double factor) {
        screen->moveMouse(testing::devicePixel(x, factor), testing::devicePixel(y, factor));
    }

    static inline XvfbServer* server = nullptr;
    std::unique_ptr<HostScreen> screen;
    xcb_window_t parent = 0;
    std::unique_ptr<Instance> instance;
    ComponentHandler handler;
    PlugFrame frame;
};

TEST_F(View, EmbedsInTheParentAndRunsFromTheHostsLoop) {
    EXPECT_EQ(instance->controller()->createView("something else"), nullptr);
    EXPECT_EQ(instance->controller()->createView(nullptr), nullptr);
    const int threadsBefore = threadCount();
    Ref<vst3::IPlugView> view(instance->controller()->createView(vst3::kEditorViewType));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultTrue);
    for (const char* other : {"HWND", "NSView", "X11Window", ""})
        EXPECT_NE(view->isPlatformTypeSupported(other), vst3::kResultTrue) << other;
    EXPECT_NE(view->isPlatformTypeSupported(nullptr), vst3::kResultTrue);
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, 610);
    EXPECT_EQ(size.bottom - size.top, 130);
    EXPECT_NE(view->canResize(), vst3::kResultTrue);

    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
    // A parent of the wrong type is refused and registers nothing.
    EXPECT_NE(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), "HWND"),
              vst3::kResultOk);
    EXPECT_TRUE(frame.fds.empty() && frame.timers.empty());
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                             vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultOk);
    ASSERT_EQ(frame.fds.size(), 1u);
    ASSERT_EQ(frame.timers.size(), 1u);
    EXPECT_GE(frame.fds[0].fd, 0);
    EXPECT_EQ(frame.timers[0].milliseconds, 50u);
    EXPECT_EQ(threadCount(), threadsBefore) << "the panel started a thread";
    const auto kids = screen->children(parent);
    ASSERT_EQ(kids.size(), 1u);
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(screen->conn, xcb_get_geometry(screen->conn, kids[0]), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 610);
    EXPECT_EQ(g->height, 130);
    std::free(g);

    // Fired at will, as a host's loop may: nothing breaks, and the panel draws (program 0 has
    // Spread and Sync. lit).
    for (int i = 0; i < 20; ++i) frame.fireAll();
    EXPECT_TRUE(screenShows([](const Shot& s) {
        return s.at(testing::kSpreadLedX, testing::kLedY) == testing::kLitRed;
    }));
    EXPECT_EQ(threadCount(), threadsBefore);
    const Shot shot = screen->grab(parent);
    testing::savePng(shot, std::string(VELTRIM_VST3_PICTURES) + "/vst3-panel.png");

    ASSERT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_TRUE(frame.fds.empty());
    EXPECT_TRUE(frame.timers.empty());
    screen->sync();
    EXPECT_TRUE(screen->children(parent).empty());
    EXPECT_EQ(view->setFrame(nullptr), vst3::kResultOk);
    // A second life of the same view.
    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                             vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultOk);
    EXPECT_EQ(frame.fds.size(), 1u);
    EXPECT_EQ(frame.timers.size(), 1u);
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_TRUE(frame.fds.empty() && frame.timers.empty());
    view->setFrame(nullptr);
}

TEST_F(View, TakesTheHostsContentScaleBeforeAndWhileAttached) {
    Ref<vst3::IPlugView> view(instance->controller()->createView(vst3::kEditorViewType));
    ASSERT_TRUE(view);
    vst3::IPlugViewContentScaleSupport* scaling = nullptr;
    ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes,
                                   reinterpret_cast<void**>(&scaling)),
              vst3::kResultOk);
    ASSERT_NE(scaling, nullptr);
    EXPECT_NE(scaling->setContentScaleFactor(0.0f), vst3::kResultOk);
    ASSERT_EQ(scaling->setContentScaleFactor(1.5f), vst3::kResultOk);
    vst3::ViewRect size{};
    ASSERT_EQ(view->getSize(&size), vst3::kResultOk);
    EXPECT_EQ(size.right - size.left, 915);
    EXPECT_EQ(size.bottom - size.top, 195);

    ASSERT_EQ(view->setFrame(&frame), vst3::kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                             vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultOk);
    auto childSize = [this] {
        const auto kids = screen->children(parent);
        if (kids.size() != 1u) return std::pair<int, int>{0, 0};
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(screen->conn, xcb_get_geometry(screen->conn, kids[0]), nullptr);
        if (!g) return std::pair<int, int>{0, 0};
        const std::pair<int, int> found{g->width, g->height};
        std::free(g);
        return found;
    };
    EXPECT_EQ(childSize(), (std::pair<int, int>{915, 195}));
    EXPECT_TRUE(frame.resizes.empty()) << "the size it gave holds";
    // A new factor while attached: the panel follows, and the frame is asked for the new size.
    ASSERT_EQ(scaling->setContentScaleFactor(2.0f), vst3::kResultOk);
    EXPECT_EQ(childSize(), (std::pair<int, int>{1220, 260}));
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].right - frame.resizes[0].left, 1220);
    EXPECT_EQ(frame.resizes[0].bottom - frame.resizes[0].top, 260);
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    scaling->release();
    view->setFrame(nullptr);
}

TEST_F(View, PanelEditsReachTheComponentHandler) {
    Ref<vst3::IPlugView> view = attachedView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(screenShows([](const Shot& s) {
        return s.at(testing::kSpreadLedX, testing::kLedY) == testing::kLitRed;
    }));

    // A host's change moves the knob and sends nothing back.
    ASSERT_EQ(instance->controller()->setParamNormalized(0, 0.1), vst3::kResultOk);
    const int kx = testing::kKnobLeft[0], ky = testing::kKnobTop;
    ASSERT_TRUE(screenShows([&](const Shot& s) { return s.grey(kx + 9, ky + 26) >= 150; }))
        << "the Delay knob did not move to the host's value";
    EXPECT_TRUE(edits().empty());

    // A click on Spread: one edit from on to off.
    screen->moveMouse(testing::kSpreadClickX, testing::kSwitchClickY);
    screen->button(1, true);
    screen->button(1, false);
    ASSERT_TRUE(pumpUntil([&] {
        const auto e = edits();
        return !e.empty() && e.back().kind == Kind::end;
    }));
    auto e = edits();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, Kind::begin);
    EXPECT_EQ(e[1].kind, Kind::perform);
    EXPECT_EQ(e[1].value, 0.0);
    EXPECT_EQ(e[2].kind, Kind::end);
    for (const auto& event : e) {
        EXPECT_EQ(event.id, 6u);
        EXPECT_EQ(event.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(instance->controller()->getParamNormalized(6), 0.0);
    handler.clear();

    // A drag on Delay: from its pointer at 10 % to the top (50 %).
    screen->moveMouse(kx + 9, ky + 26);
    screen->button(1, true);
    ASSERT_TRUE(pumpUntil([&] { return edits().size() >= 2; }));
    screen->moveMouse(kx + 20, ky + 1);
    ASSERT_TRUE(pumpUntil([&] {
        const auto now = edits();
        return !now.empty() && now.back().kind == Kind::perform && now.back().value == 0.5;
    }));
    screen->button(1, false);
    ASSERT_TRUE(pumpUntil([&] {
        const auto now = edits();
        return !now.empty() && now.back().kind == Kind::end;
    }));
    e = edits();
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front().kind, Kind::begin);
    EXPECT_EQ(e.back().kind, Kind::end);
    for (std::size_t i = 1; i + 1 < e.size(); ++i) EXPECT_EQ(e[i].kind, Kind::perform) << i;
    for (const auto& event : e) EXPECT_EQ(event.id, 0u);
    EXPECT_EQ(instance->controller()->getParamNormalized(0), 0.5);

    ASSERT_EQ(view->removed(), vst3::kResultOk);
    view->setFrame(nullptr);
}

TEST_F(View, PictureAtTwiceTheHostsScaleIsTheSamePanelDrawnFiner) {
    Shot at1, at2;
    for (const auto& [factor, shot] : {std::pair<double, Shot*>{1.0, &at1}, {2.0, &at2}}) {
        Ref<vst3::IPlugView> view = openAt(factor);
        ASSERT_TRUE(view);
        *shot = picture(factor);
        close(view);
    }
    testing::savePng(at2, std::string(VELTRIM_VST3_PICTURES) + "/vst3-panel-2x.png");
    testing::expectSamePanelDrawnFiner(at1, at2);
}

TEST_F(View, ClickAndDragOverTheSamePanelDistanceEditTheSameValuesAtEachScale) {
    const int kx = testing::kKnobLeft[0], ky = testing::kKnobTop;
    // Delay dragged from its pointer (at 10 %): across the gap below the knob (ignored), then
    // left, up and far right, in panel pixels from the knob's top-left.
    const std::pair<int, int> drag[] = {{20, 38}, {1, 20}, {20, 1}, {40, 20}};
    // What the host hears at every scale: the drag as the panel's own tests know it at 1x, the
    // press on Depth sent twice, then Spread off.
    struct Edit {
        Kind kind;
        vst3::ParamID id;
        double value;
    };
    const Edit expected[] = {
        {Kind::begin, 0, 0.0},   {Kind::perform, 0, 0.1f},  {Kind::perform, 0, 0.2f},
        {Kind::perform, 0, 0.5}, {Kind::perform, 0, 0.8f},  {Kind::end, 0, 0.0},
        {Kind::begin, 2, 0.0},   {Kind::perform, 2, 0.05f}, {Kind::perform, 2, 0.05f},
        {Kind::end, 2, 0.0},     {Kind::begin, 6, 0.0},     {Kind::perform, 6, 0.0},
        {Kind::end, 6, 0.0},
    };
    for (const double factor : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(factor);
        // A new instance at each scale, so that each starts from program 0 (Spread on).
        instance->controller()->setComponentHandler(nullptr);
        instance = makeInstance();
        ASSERT_TRUE(instance);
        ASSERT_EQ(instance->controller()->setComponentHandler(&handler), vst3::kResultOk);
        handler.clear();
        Ref<vst3::IPlugView> view = openAt(factor);
        ASSERT_TRUE(view);
        ASSERT_EQ(instance->controller()->setParamNormalized(0, 0.1), vst3::kResultOk);
        frame.pump(150);
        handler.clear();
        moveTo(kx + 9, ky + 26, factor);
        screen->button(1, true);
        ASSERT_TRUE(pumpUntil([&] { return edits().size() >= 1; }));
        for (const auto& [x, y] : drag) {
            const std::size_t before = edits().size();
            moveTo(kx + x, ky + y, factor);
            if (y == 38)
                frame.pump(100);
            else
                ASSERT_TRUE(pumpUntil([&] { return edits().size() > before; }))
                    << "to " << x << "," << y;
        }
        screen->button(1, false);
        ASSERT_TRUE(pumpUntil([&] {
            const auto now = edits();
            return !now.empty() && now.back().kind == Kind::end;
        }));
        // A press on Depth's face, off its pointer, at the lower left (Position 5).
        std::size_t before = edits().size();
        moveTo(testing::kKnobLeft[2] + 16, ky + 24, factor);
        screen->button(1, true);
        ASSERT_TRUE(pumpUntil([&] { return edits().size() >= before + 2; }));
        screen->button(1, false);
        ASSERT_TRUE(pumpUntil([&] { return edits().back().kind == Kind::end; }));
        // A click on the Spread switch.
        before = edits().size();
        moveTo(testing::kSpreadClickX, testing::kSwitchClickY, factor);
        screen->button(1, true);
        screen->button(1, false);
        ASSERT_TRUE(
            pumpUntil([&] { return edits().size() > before && edits().back().kind == Kind::end; }));
        frame.pump(50);
        close(view);

        const std::vector<ComponentHandler::Event> sent = edits();
        ASSERT_EQ(sent.size(), std::size(expected));
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].kind, expected[i].kind) << "#" << i;
            EXPECT_EQ(sent[i].id, expected[i].id) << "#" << i;
            EXPECT_EQ(sent[i].value, expected[i].value) << "#" << i;
        }
    }
}

TEST_F(View, WheelChangesNothingAtTwiceTheHostsScale) {
    Ref<vst3::IPlugView> view = openAt(2.0);
    ASSERT_TRUE(view);
    const Shot before = picture(2.0);
    handler.clear();
    for (int knob = 0; knob < 6; ++knob) {
        moveTo(testing::kKnobLeft[knob] + 20, testing::kKnobTop + 20, 2.0);
        for (int button : {4, 5, 6, 7}) {
            screen->button(button, true);
            screen->button(button, false);
        }
    }
    const Shot after = picture(2.0);
    EXPECT_TRUE(edits().empty());
    EXPECT_EQ(before.pixels, after.pixels);
    close(view);
}

// Automation that arrives in a block moves the knob too, and sends nothing back.
TEST_F(View, AutomationInABlockMovesTheKnob) {
    Ref<vst3::IPlugView> view = attachedView();
    ASSERT_TRUE(view);
    ParameterChanges changes;
    changes.add(0, 20, 0.1);  // Delay to 10 %
    StereoBlock block(64);
    ASSERT_EQ(instance->process(block, &changes, nullptr), vst3::kResultOk);
    const int kx = testing::kKnobLeft[0], ky = testing::kKnobTop;
    EXPECT_TRUE(screenShows([&](const Shot& s) { return s.grey(kx + 9, ky + 26) >= 150; }))
        << "the Delay knob did not follow the automation";
    EXPECT_TRUE(edits().empty());
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    view->setFrame(nullptr);
}

// A program change that a block made (automation) moves the eight values: the host hears of it
// from the panel's timer on its own thread, never from inside process or one of its own calls.
TEST_F(View, AProgramChangeInABlockRestartsTheHostFromTheTimer) {
    Ref<vst3::IPlugView> view = attachedView();
    ASSERT_TRUE(view);
    frame.fireAll();
    handler.clear();
    ParameterChanges changes;
    changes.add(kProgramParam, 10, 9 / 15.0);
    StereoBlock block(128);
    ASSERT_EQ(instance->process(block, &changes, nullptr), vst3::kResultOk);
    // The host's own calls do not call back into it.
    instance->controller()->getParamNormalized(0);
    instance->controller()->setParamNormalized(1, 0.5);
    EXPECT_TRUE(handler.events().empty());
    frame.fireAll();
    const auto events = handler.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::restart);
    EXPECT_TRUE(static_cast<int>(events[0].value) & vst3::kParamValuesChanged);
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    frame.fireAll();
    EXPECT_EQ(handler.events().size(), 1u) << "told more than once";
    ASSERT_EQ(view->removed(), vst3::kResultOk);
    view->setFrame(nullptr);
}

TEST_F(View, ReleasedWhileAttachedAndWithoutAFrame) {
    // A host that releases the view without removed(): the run loop must not keep handlers of
    // a dead view.
    {
        Ref<vst3::IPlugView> view = attachedView();
        ASSERT_TRUE(view);
        frame.fireAll();
    }
    EXPECT_TRUE(frame.fds.empty()) << "a handler of a released view stays registered";
    EXPECT_TRUE(frame.timers.empty()) << "a timer of a released view stays registered";
    // Without a frame there is no run loop to run from: attached refuses or works without one,
    // and nothing crashes.
    Ref<vst3::IPlugView> bare(instance->controller()->createView(vst3::kEditorViewType));
    ASSERT_TRUE(bare);
    const vst3::tresult result =
        bare->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                       vst3::kPlatformTypeX11EmbedWindowID);
    std::printf("attached without a frame: %d\n", result);
    if (result == vst3::kResultOk) bare->removed();
    // The instance goes while a view is still open.
    Ref<vst3::IPlugView> last(instance->controller()->createView(vst3::kEditorViewType));
    ASSERT_TRUE(last);
    PlugFrame lastFrame;
    last->setFrame(&lastFrame);
    ASSERT_EQ(last->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                             vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultOk);
    last->removed();
    last->setFrame(nullptr);
}

}  // namespace
}  // namespace veltrim::vst3test

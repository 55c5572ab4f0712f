// SPDX-License-Identifier: MIT
// Proves the editor bridge's state machine over a stand-in window system and clock: the
// rectangle before, during and after a window, open counting, a failed open, update and idle,
// the 100 ms refresh (a host change shows at the next tick and not before), the knob's press
// repetition as the host's idle calls drive it, and the window's end with the bridge.
#include "vst2/aplugin_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor_fakes.h"

namespace veltrim {
namespace {

using testing::FakeClock;
using testing::FakePlugin;
using testing::FakeWindowSystem;
using testing::Sent;

// The bridge is declared after the fakes it uses, so it is destroyed before them and can still
// mark its window as destroyed.
class Bridge : public ::testing::Test {
  protected:
    FakePlugin plugin;
    FakeWindowSystem windows;
    FakeClock clock;
    std::unique_ptr<APluginEditor> bridge;
    // Made-up window handles, distinct so that a test can tell which parent was used.
    void* const parentA = reinterpret_cast<void*>(std::uintptr_t{0x400001});
    void* const parentB = reinterpret_cast<void*>(std::uintptr_t{0x400007});

    void SetUp() override {
        bridge = std::make_unique<APluginEditor>(nullptr, plugin, windows, clock);
        // Links the plugin back to the bridge, the way by which plugin.set() reaches the mirror in
        // an open window.
        plugin.editor = bridge.get();
    }
    // Starts from null, so that a call that answers true without giving a rectangle would show.
    vst2::ERect* rect() {
        vst2::ERect* r = nullptr;
        EXPECT_TRUE(bridge->getRect(&r));
        return r;
    }
    // Moving the clock triggers nothing by itself: the bridge acts on the time when idle() is
    // called, so one call follows the step.
    void idleAfter(int ms) {
        clock.advance(ms);
        bridge->idle();
    }
    // Needs an open window, since window() is null otherwise.
    int positionOf(int tag) { return bridge->window()->knob(tag).position(); }
};

TEST_F(Bridge, RectangleBeforeDuringAndAfterTheWindow) {
    vst2::ERect* first = rect();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->top, 0);
    EXPECT_EQ(first->left, 0);
    EXPECT_EQ(first->bottom, 0);
    EXPECT_EQ(first->right, 0);
    EXPECT_TRUE(windows.windows.empty());  // asking for the size makes no window

    ASSERT_TRUE(bridge->open(parentA));
    vst2::ERect* during = rect();
    // The same struct is filled again, so a host that kept the pointer sees the new size.
    EXPECT_EQ(during, first);
    EXPECT_EQ(during->bottom, 130);
    EXPECT_EQ(during->right, 610);
    EXPECT_EQ(windows.lastSize, (editor::Rect{0, 0, 610, 130}));

    bridge->close();
    vst2::ERect* after = rect();
    EXPECT_EQ(after, first);
    EXPECT_EQ(after->bottom, 130);  // the size last read from a window
    EXPECT_EQ(after->right, 610);
}

// getRect() is what copies the size from the window, so opening and closing without asking in
// between leaves zeros.
TEST_F(Bridge, RectangleStaysZeroWhenNeverReadDuringAWindow) {
    ASSERT_TRUE(bridge->open(parentA));
    bridge->close();
    EXPECT_EQ(rect()->bottom, 0);
    EXPECT_EQ(rect()->right, 0);
}

TEST_F(Bridge, OpenOpenCloseKeepsTheWindowUntilTheLastClose) {
    ASSERT_TRUE(bridge->open(parentA));
    ASSERT_TRUE(bridge->open(parentB));
    ASSERT_EQ(windows.windows.size(), 1u);  // the second open made nothing
    EXPECT_EQ(windows.windows[0]->parent, reinterpret_cast<std::uintptr_t>(parentA));
    // The bridge remembers the parent given last, although the window stays in the first one.
    EXPECT_EQ(bridge->parent(), parentB);
    EXPECT_EQ(bridge->currentOpenCount(), 2);

    // Two opens need two closes: the first only lowers the count.
    bridge->close();
    EXPECT_EQ(bridge->currentOpenCount(), 1);
    ASSERT_NE(bridge->window(), nullptr);
    EXPECT_FALSE(windows.windows[0]->destroyed);
    EXPECT_FALSE(bridge->closed());

    bridge->close();
    EXPECT_EQ(bridge->currentOpenCount(), 0);
    EXPECT_EQ(bridge->window(), nullptr);
    EXPECT_EQ(bridge->parent(), nullptr);
    EXPECT_TRUE(windows.windows[0]->destroyed);
    EXPECT_TRUE(bridge->closed());
}

TEST_F(Bridge, CloseWithoutOpenIsHarmless) {
    bridge->close();
    bridge->close();
    // The count stops at 0. If it fell to -2, the next open would not bring it to 1.
    EXPECT_EQ(bridge->currentOpenCount(), 0);
    EXPECT_TRUE(bridge->closed());
    ASSERT_TRUE(bridge->open(parentA));
    EXPECT_EQ(bridge->currentOpenCount(), 1);
    EXPECT_FALSE(bridge->closed());
    bridge->close();
    EXPECT_TRUE(windows.windows[0]->destroyed);
}

TEST_F(Bridge, FailedOpenAnswersFalseAndChangesNothing) {
    windows.refuse = true;
    EXPECT_FALSE(bridge->open(parentA));
    EXPECT_EQ(bridge->currentOpenCount(), 0);
    EXPECT_EQ(bridge->window(), nullptr);
    EXPECT_EQ(bridge->parent(), nullptr);
    // Without a window both calls must do nothing, since there is no object behind window() to
    // write to.
    bridge->idle();
    bridge->update();
    EXPECT_EQ(rect()->right, 0);
    windows.refuse = false;
    ASSERT_TRUE(bridge->open(parentA));
    bridge->close();  // one close is enough: the failed open owed none
    EXPECT_EQ(bridge->window(), nullptr);
}

TEST_F(Bridge, OpenShowsCurrentValuesInTheFirstPicture) {
    plugin.params = {0.5f, 0.125f, 0.375f, 0.75f, 1.0f, 0.8f, 1.0f, 0.0f};
    ASSERT_TRUE(bridge->open(parentA));
    TPluginEditorWindow* w = bridge->window();
    EXPECT_EQ(w->plugin, &plugin);
    EXPECT_TRUE(w->updaterEnabled());
    // Knob 3 runs to 200, so 0.75 shows as 150, while the others run to 100. Halves go to the even
    // number: 12.5 becomes 12 and 37.5 becomes 38.
    const int expected[] = {50, 12, 38, 150, 100, 80};
    for (int tag = 0; tag < 6; ++tag) EXPECT_EQ(positionOf(tag), expected[tag]) << tag;
    EXPECT_TRUE(w->spreadLed().visible());
    EXPECT_FALSE(w->syncLed().visible());
    // Opening does not fetch the sync note length; a later idle() does.
    EXPECT_EQ(w->syncNoteMirror, 0);
    // The whole window, once, already composed with those values.
    const auto& record = *windows.windows[0];
    ASSERT_EQ(record.presents.size(), 1u);
    EXPECT_EQ(record.presents[0], (editor::Rect{0, 0, 610, 130}));
    ASSERT_EQ(record.moves.size(), 1u);
    EXPECT_EQ(record.moves[0].x, 0);
    EXPECT_EQ(record.moves[0].y, 0);
    // Showing values must not send them back, or the plugin would receive changes that no user
    // made.
    EXPECT_TRUE(plugin.sent.empty());
}

TEST_F(Bridge, HostChangeShowsAtTheNextTickAndNotBefore) {
    ASSERT_TRUE(bridge->open(parentA));
    plugin.set(2, 0.5f);
    EXPECT_EQ(bridge->window()->paramMirror[2].load(), 0.5f);  // mirrored at once
    EXPECT_EQ(positionOf(2), 0);                               // but not shown
    // One millisecond short of the refresh period, so this idle call must leave the knob alone.
    idleAfter(99);
    EXPECT_EQ(positionOf(2), 0);
    idleAfter(1);
    EXPECT_EQ(positionOf(2), 50);
    // A host change moves the knob but leaves its label empty; a user's press is what fills it.
    EXPECT_EQ(bridge->window()->label(2).text(), "");
    EXPECT_TRUE(plugin.sent.empty());
    // The timer keeps its period from then on.
    plugin.set(2, 0.25f);
    // The last tick came at 100 ms, so 160 ms is too early and 200 ms is the next one.
    idleAfter(60);
    EXPECT_EQ(positionOf(2), 50);
    idleAfter(40);
    EXPECT_EQ(positionOf(2), 25);
}

TEST_F(Bridge, UpdateWritesOnlyWhileTheWindowIsOpen) {
    ASSERT_TRUE(bridge->open(parentA));
    bridge->close();
    EXPECT_TRUE(bridge->closed());
    plugin.set(0, 0.7f);  // no window: nothing to do
    ASSERT_TRUE(bridge->open(parentA));
    EXPECT_EQ(positionOf(0), 70);  // open copies the values afresh
}

TEST_F(Bridge, IdleCopiesTheSyncRate) {
    ASSERT_TRUE(bridge->open(parentA));
    plugin.syncNoteLength = 32;
    // No time has passed on the clock: this copy is made by the idle call itself and does not wait
    // for the 100 ms tick.
    bridge->idle();
    EXPECT_EQ(bridge->window()->syncNoteMirror, 32);
    bridge->close();
    plugin.syncNoteLength = 64;
    bridge->idle();  // no window: nothing
    ASSERT_TRUE(bridge->open(parentA));
    EXPECT_EQ(bridge->window()->syncNoteMirror, 0);  // a new window starts at 0
}

TEST_F(Bridge, ReopenedWindowHasEmptyLabelsAgain) {
    ASSERT_TRUE(bridge->open(parentA));
    auto& record = *windows.windows[0];
    // Queued events reach the window during the next idle(), in the order they were added, so the
    // press and its release are handled in one call.
    record.pending.push_back([](editor::WindowEvents& e) { e.pointerPressed(1, {241, 67}); });
    record.pending.push_back([](editor::WindowEvents& e) { e.pointerReleased(1, {241, 67}); });
    bridge->idle();
    // The text outlasts the release, so the empty label further down comes from the new window and
    // not from letting go of the knob.
    EXPECT_EQ(bridge->window()->label(2).text(), "75 %");
    bridge->close();
    ASSERT_TRUE(bridge->open(parentA));
    EXPECT_EQ(bridge->window()->label(2).text(), "");
    EXPECT_FALSE(bridge->window()->label(2).visible());
}

TEST_F(Bridge, PressRepeatsEvery250MillisecondsOfIdle) {
    ASSERT_TRUE(bridge->open(parentA));
    auto& record = *windows.windows[0];
    record.pending.push_back([](editor::WindowEvents& e) { e.pointerPressed(1, {51, 87}); });
    bridge->idle();
    // A press sends two values, a jump and a step. Both are 1 because the jump already lands at
    // the top of the range.
    EXPECT_EQ(plugin.sent, (std::vector<Sent>{{0, 1.0f}, {0, 1.0f}}));
    // Repeats alternate between a step alone and a jump with a step, so the number of values sent
    // goes from 2 to 3 and then to 5.
    idleAfter(249);
    EXPECT_EQ(plugin.sent.size(), 2u);
    idleAfter(1);
    EXPECT_EQ(plugin.sent.size(), 3u);  // this press does not jump: one step to the same value
    idleAfter(250);
    EXPECT_EQ(plugin.sent.size(), 5u);  // jump and step
    EXPECT_EQ(plugin.sent.back(), (Sent{0, 1.0f}));
    record.pending.push_back([](editor::WindowEvents& e) { e.pointerReleased(1, {51, 87}); });
    bridge->idle();
    // Long enough for four more periods, so a repetition that outlived the release would show.
    idleAfter(1000);
    EXPECT_EQ(plugin.sent.size(), 5u);
}

TEST_F(Bridge, ExposesAreMergedIntoOneCopy) {
    ASSERT_TRUE(bridge->open(parentA));
    auto& record = *windows.windows[0];
    // Drops the copy made by the opening, so that the count below covers the exposes alone.
    record.presents.clear();
    record.pending.push_back([](editor::WindowEvents& e) { e.exposed({10, 10, 20, 20}); });
    record.pending.push_back([](editor::WindowEvents& e) { e.exposed({100, 50, 10, 10}); });
    bridge->idle();
    ASSERT_EQ(record.presents.size(), 1u);
    // Rectangles hold x, y, width and height. The first ends at 30, 30 and the second at 110, 60,
    // so the one around both starts at 10, 10 and is 100 wide and 50 high.
    EXPECT_EQ(record.presents[0], (editor::Rect{10, 10, 100, 50}));
    bridge->idle();
    EXPECT_EQ(record.presents.size(), 1u);  // nothing new to draw
}

TEST_F(Bridge, WindowWhoseServerWentAwayIsReplacedByTheNextOpen) {
    ASSERT_TRUE(bridge->open(parentA));
    // The list holds its records by pointer, so this reference still names the first window after
    // a second is added.
    auto& first = *windows.windows[0];
    first.alive = false;
    first.presents.clear();
    // Two refresh periods pass, so the timer is due and only the dead window keeps it from
    // drawing.
    idleAfter(200);
    EXPECT_TRUE(first.presents.empty());  // nothing is drawn to a dead window
    EXPECT_EQ(rect()->right, 610);
    // With a live window a second open would make nothing; here it replaces the window. The count
    // still goes on from 1 to 2, so the host owes two closes.
    ASSERT_TRUE(bridge->open(parentB));
    ASSERT_EQ(windows.windows.size(), 2u);
    EXPECT_TRUE(first.destroyed);
    EXPECT_EQ(windows.windows[1]->parent, reinterpret_cast<std::uintptr_t>(parentB));
    EXPECT_EQ(bridge->currentOpenCount(), 2);
    bridge->close();
    bridge->close();
    EXPECT_TRUE(windows.windows[1]->destroyed);
}

TEST_F(Bridge, DestroyingTheBridgeDestroysTheWindow) {
    ASSERT_TRUE(bridge->open(parentA));
    // The open count is still 1 here, so the window's end must not depend on a close() from the
    // host.
    bridge.reset();
    EXPECT_TRUE(windows.windows[0]->destroyed);
}

}  // namespace
}  // namespace veltrim

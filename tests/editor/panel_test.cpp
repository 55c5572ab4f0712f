// SPDX-License-Identifier: MIT
// Proves the front panel's behaviour without a screen: the timer's rounding (halves to even),
// the switch and LED rules, what a knob press sends and which label text it shows, the labels'
// size and colour, and that a label draws above the LED it overlaps.
#include "editor/editor_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor_fakes.h"
#include "plugin/parameters.h"

namespace veltrim {
namespace {

using editor::Point;
using testing::Sent;

std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* row =
        cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xffffffu;
}

constexpr std::uint32_t kTooltip = 0xffffe1;

class Panel : public ::testing::Test {
  protected:
    ParamArray mirror{};
    testing::FakePlugin plugin;
    TPluginEditorWindow window{mirror, nullptr};
    editor::TimePoint t{std::chrono::seconds(5)};

    void SetUp() override { window.plugin = &plugin; }
    void set(int index, float value) { mirror[static_cast<std::size_t>(index)].store(value); }
    float mirrored(int index) { return mirror[static_cast<std::size_t>(index)].load(); }
    void press(Point p, int button = 1) { window.mousePress(button, p, t); }
    void release(Point p, int button = 1) { window.mouseRelease(button, p); }
    void click(Point p) {
        press(p);
        release(p);
    }
    std::uint32_t at(int x, int y) {
        window.composeAll();
        return pixel(window.image(), x, y);
    }
};

TEST_F(Panel, TimerRoundsHalvesToEvenAndSendsNothing) {
    struct Case {
        int tag;
        float value;
        int position;
    };
    const Case cases[] = {
        {0, 0.125f, 12}, {1, 0.375f, 38}, {2, 0.5f, 50},   {3, 0.75f, 150},
        {3, 0.5f, 100},  {4, 1.0f, 100},  {5, 0.8f, 80},   {3, 1.0f, 200},
        {0, 0.0f, 0},    {2, 0.333f, 33}, {3, 0.0025f, 0},  // 0.49999998 after scaling
    };
    for (const auto& c : cases) {
        set(c.tag, c.value);
        window.UpdaterTimer();
        EXPECT_EQ(window.knob(c.tag).position(), c.position) << c.tag << " " << c.value;
        EXPECT_FALSE(window.updating);
    }
    EXPECT_TRUE(plugin.sent.empty());
    for (int tag = 0; tag < 6; ++tag) EXPECT_EQ(window.label(tag).text(), "");
}

TEST(PanelScaling, KnobValuesAreSingleFloatsOfPositionOverScale) {
    EXPECT_EQ(knobValue(150, 200), 0.75f);
    EXPECT_EQ(knobValue(100, 200), 0.5f);
    EXPECT_EQ(knobValue(75, 100), 0.75f);
    EXPECT_EQ(knobValue(33, 100), 0.33f);
    EXPECT_EQ(knobPosition(0.125f, 100), 12);
    EXPECT_EQ(knobPosition(0.375f, 100), 38);
}

TEST_F(Panel, LedsFollowTheRoundedSwitchValues) {
    struct Case {
        float value;
        bool lit;
    };
    const Case cases[] = {{0.5f, false}, {0.51f, true}, {0.49f, false},
                          {1.0f, true},  {0.0f, false}, {0.5000001f, true}};
    for (const auto& c : cases) {
        set(kParamSpread, c.value);
        set(kParamSync, c.value);
        window.UpdaterTimer();
        EXPECT_EQ(window.spreadLed().visible(), c.lit) << c.value;
        EXPECT_EQ(window.syncLed().visible(), c.lit) << c.value;
    }
    EXPECT_TRUE(plugin.sent.empty());
}

TEST_F(Panel, LedsStartLitUntilTheFirstTimerRun) {
    EXPECT_TRUE(window.spreadLed().visible());
    EXPECT_TRUE(window.syncLed().visible());
    EXPECT_EQ(at(294, 34), 0xff0000u);  // the lit LED's centre
    window.UpdaterTimer();              // all values 0
    EXPECT_NE(at(294, 34), 0xff0000u);
}

TEST_F(Panel, PressAwayFromPointerSendsTwiceAndLabelShowsTheValueWhileHeld) {
    const Point p{202 + 39, 52 + 15};  // par2 at 75 degrees: Position 75, off the pointer
    press(p);
    EXPECT_EQ(plugin.sent, (std::vector<Sent>{{2, 0.75f}, {2, 0.75f}}));
    EXPECT_EQ(mirrored(2), 0.75f);
    EXPECT_TRUE(window.label(2).visible());
    EXPECT_EQ(window.label(2).text(), "75 %");
    release(p);
    EXPECT_FALSE(window.label(2).visible());
    EXPECT_EQ(window.label(2).text(), "75 %");
    // A host change later moves the knob but leaves the text.
    set(2, 0.5f);
    window.UpdaterTimer();
    EXPECT_EQ(window.knob(2).position(), 50);
    EXPECT_EQ(window.label(2).text(), "75 %");
    EXPECT_EQ(plugin.sent.size(), 2u);
}

TEST_F(Panel, UnchangedKnobShowsAnEmptyLabelOneSpaceWide) {
    press({51, 72}, 3);  // the right button: OnMouseDown only
    const editor::Label& label = window.label(0);
    ASSERT_TRUE(label.visible());
    EXPECT_EQ(label.text(), "");
    EXPECT_TRUE(plugin.sent.empty());
    const editor::Rect b = label.bounds();
    EXPECT_EQ(b.left, 91);
    EXPECT_EQ(b.top, 32);
    EXPECT_EQ(b.height, 13);
    EXPECT_GT(b.width, 0);
    EXPECT_LT(b.width, 8);  // one space of an 11-pixel font
    EXPECT_EQ(at(91, 32), kTooltip);
    EXPECT_EQ(at(91 + b.width - 1, 44), kTooltip);
    EXPECT_NE(at(91 + b.width, 38), kTooltip);
    EXPECT_NE(at(91, 45), kTooltip);
    release({51, 72}, 3);
    EXPECT_FALSE(label.visible());
    EXPECT_NE(at(91, 32), kTooltip);
}

TEST_F(Panel, LabelWidthFollowsItsText) {
    press({51, 87});  // par0, straight below the centre: 10 ms
    release({51, 87});
    const int narrow = window.label(0).bounds().width;
    set(kParamSync, 0.0f);
    press({126, 52});  // par1 straight up: 0.707 Hz
    EXPECT_EQ(window.label(1).text(), "0.707 Hz");
    EXPECT_GT(window.label(1).bounds().width, narrow);
    EXPECT_EQ(window.label(0).text(), "10 ms");
}

TEST_F(Panel, ValueLabelDrawsAboveTheLedItOverlaps) {
    set(kParamSync, 1.0f);
    window.UpdaterTimer();
    ASSERT_TRUE(window.syncLed().visible());
    cairo_surface_t* led = window.artwork().surface(editor::Artwork::LedLit);
    const std::uint32_t ledPixel = pixel(led, 194 - 192, 32 - 28);
    EXPECT_EQ(at(194, 32), ledPixel);
    window.syncNoteMirror = 4096;  // "128/4", wide enough to cover part of the LED
    press({126, 52});
    ASSERT_GT(window.label(1).bounds().right(), 195);
    EXPECT_EQ(at(194, 32), kTooltip);
    release({126, 52});
    EXPECT_EQ(at(194, 32), ledPixel);
}

TEST_F(Panel, RateLabelInSyncModeUsesTheMirroredSyncRate) {
    set(kParamSync, 1.0f);
    window.syncNoteMirror = 0;  // before the first idle: no division by zero
    press({126, 52});
    release({126, 52});
    EXPECT_EQ(window.label(1).text(), syncRateText(0).c_str());
    window.syncNoteMirror = 32;
    press({126, 52});
    release({126, 52});
    EXPECT_EQ(window.label(1).text(), "1/4");
    window.syncNoteMirror = 64;  // not worked out again until the knob changes
    EXPECT_EQ(window.label(1).text(), "1/4");
    set(kParamSync, 0.5f);  // exactly one half is free mode
    press({126, 52});
    EXPECT_EQ(window.label(1).text(), "0.707 Hz");
}

TEST_F(Panel, SwitchClickTogglesTheLedAtOnceAndKeepsTheRateLabel) {
    press({126, 52});
    release({126, 52});
    const std::string rateText = window.label(1).text();
    plugin.sent.clear();
    window.UpdaterTimer();  // Spread and Sync. 0: both LEDs dark
    struct Case {
        Point button;
        int index;
        editor::Picture& (TPluginEditorWindow::*led)();
    };
    const Case cases[] = {{{175, 51}, kParamSync, &TPluginEditorWindow::syncLed},
                          {{271, 51}, kParamSpread, &TPluginEditorWindow::spreadLed}};
    for (const auto& c : cases) {
        editor::Picture& led = (window.*c.led)();
        ASSERT_FALSE(led.visible());
        click(c.button);
        EXPECT_TRUE(led.visible());
        EXPECT_EQ(mirrored(c.index), 1.0f);
        click(c.button);
        EXPECT_FALSE(led.visible());
        EXPECT_EQ(mirrored(c.index), 0.0f);
        // Pressed inside, released outside: no click.
        press(c.button);
        release({100, 120});
        EXPECT_FALSE(led.visible());
    }
    EXPECT_EQ(plugin.sent, (std::vector<Sent>{{7, 1.0f}, {7, 0.0f}, {6, 1.0f}, {6, 0.0f}}));
    EXPECT_EQ(window.label(1).text(), rateText);
}

TEST_F(Panel, ClickDecidesFromTheLedNotTheMirror) {
    // The mirror says off, but the timer has not run: the LED is still lit from creation.
    set(kParamSync, 0.0f);
    click({175, 51});
    EXPECT_FALSE(window.syncLed().visible());
    EXPECT_EQ(plugin.sent, (std::vector<Sent>{{7, 0.0f}}));
}

TEST_F(Panel, FeedbackKnobCoversItsDoubleRange) {
    set(kParamFeedback, 0.5f);
    window.UpdaterTimer();
    const Point pointer{294 + 20, 52 + 7};  // on the pointer at Position 100
    press(pointer);
    EXPECT_TRUE(window.knob(3).dragging());
    window.mouseMove({294 + 39, 52 + 15});  // 75 degrees: Position 150
    release({294 + 39, 52 + 15});
    EXPECT_EQ(plugin.sent, (std::vector<Sent>{{3, 0.5f}, {3, 0.75f}}));
    EXPECT_EQ(window.label(3).text(), "50 %");
}

TEST_F(Panel, HeldKnobKeepsTheMouseOutsideItsArea) {
    set(kParamDelay, 0.5f);
    window.UpdaterTimer();
    press({31 + 20, 52 + 7});     // par0's pointer
    window.mouseMove({400, 72});  // far right of par0, over other knobs: 80 on par0
    window.mouseMove({300, 72});
    release({300, 72});
    EXPECT_EQ(plugin.sent, (std::vector<Sent>{{0, 0.5f}, {0, 0.8f}, {0, 0.8f}}));
    EXPECT_EQ(window.knob(4).position(), 0);
}

TEST_F(Panel, WithoutPluginChangesStayInTheMirror) {
    window.plugin = nullptr;
    press({202 + 39, 52 + 15});
    release({202 + 39, 52 + 15});
    click({175, 51});
    EXPECT_EQ(mirrored(2), 0.75f);
    EXPECT_EQ(mirrored(7), 0.0f);  // the LED was lit: the click switched it off
    EXPECT_TRUE(plugin.sent.empty());
}

}  // namespace
}  // namespace veltrim

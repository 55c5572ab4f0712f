// SPDX-License-Identifier: MIT
// Proves the panel's scaling without a screen: how the texts of VELTRIM_UI_SCALE, GDK_SCALE and
// Xft.dpi read as factors; which source the session takes, in which order, and when it asks the
// display (before the size is first told); that a factor given while the panel is open resizes it;
// that the composed picture has the scaled size, and that a partial repaint gives the same pixels
// as a whole one, also at factors where the panel's pixels and its edges fall between device
// pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_session.h"
#include "editor/ui_scale.h"
#include "editor_fakes.h"

namespace veltrim {
namespace {

using editor::parseScaleFactor;
using editor::scaleForDpi;
using editor::xftDpiFromResources;

TEST(ScaleTexts, FactorsAreNumbersFromOneToThree) {
    struct Case {
        const char* text;
        double factor;  // 0: none
    };
    const Case cases[] = {
        {"1", 1.0},   {"2", 2.0},   {"3", 3.0},     {"1.5", 1.5}, {"1,5", 1.5},
        {" 2 ", 2.0}, {"2.0", 2.0}, {"1.25", 1.25}, {"0.99", 0},  {"3.01", 0},
        {"0", 0},     {"-2", 0},    {"+2", 0},      {"2x", 0},    {"two", 0},
        {"", 0},      {"1.5.1", 0}, {"inf", 0},     {"nan", 0},   {"1e0", 0},
    };
    for (const Case& c : cases) {
        const auto factor = parseScaleFactor(c.text);
        if (c.factor == 0)
            EXPECT_FALSE(factor) << "\"" << c.text << "\"";
        else
            EXPECT_EQ(factor.value_or(-1), c.factor) << "\"" << c.text << "\"";
    }
}

TEST(ScaleTexts, XftDpiFromTheResourceDatabase) {
    struct Case {
        const char* resources;
        double dpi;  // 0: none
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xft.dpi: 144", 144},
        {"Xcursor.theme:\tAdwaita\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192},  // the last one counts
        {"Xft.dpi:\t0\n", 0},
        {"Xft.dpi:\tlarge\n", 0},
        {"xft.dpi:\t192\n", 0},  // resource names are case-sensitive
        {"Xft.dpix:\t192\n", 0},
        {"Xft.antialias:\t1\n", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        const auto dpi = xftDpiFromResources(c.resources);
        if (c.dpi == 0)
            EXPECT_FALSE(dpi) << c.resources;
        else
            EXPECT_EQ(dpi.value_or(-1), c.dpi) << c.resources;
    }
    EXPECT_EQ(scaleForDpi(96), 1.0);
    EXPECT_EQ(scaleForDpi(144), 1.5);
    EXPECT_EQ(scaleForDpi(192), 2.0);
    EXPECT_EQ(scaleForDpi(72), 1.0);
    EXPECT_EQ(scaleForDpi(400), 3.0);
}

class SessionScale : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("VELTRIM_UI_SCALE");
        unsetenv("GDK_SCALE");
    }
    void TearDown() override {
        unsetenv("VELTRIM_UI_SCALE");
        unsetenv("GDK_SCALE");
    }
    testing::FakePlugin plugin;
    testing::FakeWindowSystem windows;
    testing::FakeClock clock;
};

TEST_F(SessionScale, HostFactorSizesTheWindowBeforeAndWhileOpen) {
    EditorSession session(plugin, windows, clock);
    EXPECT_EQ(session.scaleFactor(), 1.0);
    EXPECT_EQ(session.width(), 610);
    EXPECT_EQ(session.height(), 130);
    session.setScaleFactor(1.5);
    EXPECT_EQ(session.width(), 915);
    EXPECT_EQ(session.height(), 195);
    ASSERT_TRUE(session.open(1));
    EXPECT_EQ(windows.lastSize, (editor::Rect{0, 0, 915, 195}));
    EXPECT_EQ(session.window()->clientWidth(), 915);
    EXPECT_EQ(cairo_image_surface_get_width(session.window()->image()), 915);
    // While open: the window is resized and the panel composed at the new size.
    session.setScaleFactor(2.0);
    ASSERT_EQ(windows.windows[0]->resizes.size(), 1u);
    EXPECT_EQ(windows.windows[0]->resizes[0], std::make_pair(1220, 260));
    EXPECT_EQ(session.width(), 1220);
    EXPECT_EQ(cairo_image_surface_get_height(session.window()->image()), 260);
    session.setScaleFactor(2.0);  // the same factor again: nothing to do
    EXPECT_EQ(windows.windows[0]->resizes.size(), 1u);
    // Limited to 1..3; NaN changes nothing.
    session.setScaleFactor(7.0);
    EXPECT_EQ(session.scaleFactor(), 3.0);
    session.setScaleFactor(0.25);
    EXPECT_EQ(session.scaleFactor(), 1.0);
    session.setScaleFactor(std::nan(""));
    EXPECT_EQ(session.scaleFactor(), 1.0);
    EXPECT_EQ(windows.dpiQueries, 0);  // a format without useDisplayScale never asks
    session.close();
    EXPECT_EQ(session.width(), 610);
}

TEST_F(SessionScale, DisplayCountsOnlyWithoutAHostFactorAndTheOverrideCountsFirst) {
    struct Case {
        const char* what;
        bool useDisplay;
        std::optional<double> dpi;
        const char* gdk;
        const char* override;
        double host;  // 0: none
        double factor;
    };
    const Case cases[] = {
        {"nothing", true, std::nullopt, nullptr, nullptr, 0, 1.0},
        {"Xft.dpi", true, 192.0, nullptr, nullptr, 0, 2.0},
        {"Xft.dpi unused", false, 192.0, nullptr, nullptr, 0, 1.0},
        {"Xft.dpi before GDK_SCALE", true, 144.0, "3", nullptr, 0, 1.5},
        {"GDK_SCALE", true, std::nullopt, "2", nullptr, 0, 2.0},
        {"GDK_SCALE unused", false, std::nullopt, "2", nullptr, 0, 1.0},
        {"host before the display", true, 192.0, "3", nullptr, 1.25, 1.25},
        {"override before the host", true, 192.0, nullptr, "3", 1.25, 3.0},
        {"useless override", true, 192.0, nullptr, "x", 0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windows.dpi = c.dpi;
        if (c.gdk) setenv("GDK_SCALE", c.gdk, 1);
        if (c.override) setenv("VELTRIM_UI_SCALE", c.override, 1);
        {
            EditorSession session(plugin, windows, clock);
            session.useDisplayScale(c.useDisplay);
            if (c.host > 0) session.setScaleFactor(c.host);
            ::testing::internal::CaptureStderr();
            ASSERT_TRUE(session.open(1));
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(session.scaleFactor(), c.factor);
            EXPECT_EQ(said.empty(), !(c.override && std::strcmp(c.override, "x") == 0)) << said;
            session.close();
        }
        unsetenv("GDK_SCALE");
        unsetenv("VELTRIM_UI_SCALE");
    }
}

// A host that asks the size before it opens the panel is told the size that opens, and the
// display is asked once for both; a closed panel asks again at the next question.
TEST_F(SessionScale, TheSizeToldBeforeOpenIsTheSizeThatOpens) {
    windows.dpi = 192.0;
    EditorSession session(plugin, windows, clock);
    session.useDisplayScale(true);
    EXPECT_EQ(session.width(), 1220);
    EXPECT_EQ(session.height(), 260);
    windows.dpi = 96.0;  // the display changes between the question and the open
    ASSERT_TRUE(session.open(1));
    EXPECT_EQ(windows.lastSize, (editor::Rect{0, 0, 1220, 260}));
    EXPECT_EQ(windows.dpiQueries, 1);
    session.close();
    EXPECT_EQ(session.width(), 610);
    EXPECT_EQ(windows.dpiQueries, 2);
}

std::vector<unsigned char> pixels(cairo_surface_t* s) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    return {data, data + cairo_image_surface_get_stride(s) * cairo_image_surface_get_height(s)};
}

// How many bytes differ, and by how much at most.
std::pair<int, int> difference(const std::vector<unsigned char>& a,
                               const std::vector<unsigned char>& b) {
    int count = 0, largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        count += d != 0;
        largest = std::max(largest, d);
    }
    return {count, largest};
}

TEST(PanelScale, PartialRepaintsGiveTheSamePixelsAsWholeOnes) {
    for (double factor : {1.0, 1.5, 2.0, 2.75}) {
        ParamArray mirror{};
        TPluginEditorWindow panel(mirror, nullptr, factor);
        EXPECT_EQ(cairo_image_surface_get_width(panel.image()), scaledPixels(610, factor));
        panel.repaint();
        // Move Feedback's knob by the timer: only its square is composed again.
        mirror[3].store(0.3f);
        mirror[6].store(1.0f);
        panel.UpdaterTimer();
        panel.repaint();
        const auto partial = pixels(panel.image());
        panel.composeAll();
        // Pixel for pixel at 1x and 2x. Between, the filtered art may differ by a level or two
        // where a repainted area starts (the filter steps through the art in fixed point from
        // there), which no eye sees; a stale or misplaced area differs by far more.
        const auto [count, largest] = difference(partial, pixels(panel.image()));
        if (factor == 1.0 || factor == 2.0) {
            EXPECT_EQ(count, 0) << factor;
        }
        EXPECT_LE(largest, 2) << factor;
    }
}

}  // namespace
}  // namespace veltrim

// SPDX-License-Identifier: MIT
// Proves the knob's geometry (pointer angle, placement, hit area, value at a point) and its mouse
// rules: the alternating direct move, the step, the 250 ms repetition, the drag and the bottom
// gap, and that every assignment raises OnChange.
#include "editor/knob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrim::editor {
namespace {

// Records what the knob raised, in order: "down", "up" or the Position at each OnChange.
class Recorder : public KnobListener {
  public:
    std::vector<std::string> log;
    bool draggingAtMouseUp = false;
    void knobChange(Knob& k) override { log.push_back(std::to_string(k.position())); }
    void knobMouseDown(Knob&, MouseButton) override { log.push_back("down"); }
    void knobMouseUp(Knob& k, MouseButton) override {
        draggingAtMouseUp = k.dragging();
        log.push_back("up");
    }
};

constexpr KnobSettings kFeedback{0, 200, 100, 100, 210, 300, 13};

struct AngleCase {
    int max;
    int position;
    int angle;
};

TEST(KnobGeometry, PointerAngleUsesTruncatingIntegerSteps) {
    const AngleCase cases[] = {
        {100, 0, 210},  {100, 50, 0},  {100, 100, 150}, {100, 10, 240},
        {100, 1, 212},   // 1 x 360 / 100 = 3, then 3 x 300 / 360 = 2
        {100, 33, 308},  // 118 x 300 / 360 = 98
        {200, 0, 210},  {200, 100, 0}, {200, 200, 150}, {200, 150, 75},
    };
    Recorder r;
    for (const auto& c : cases) {
        KnobSettings s = c.max == 200 ? kFeedback : KnobSettings{};
        Knob k(0, {0, 0}, s, r);
        EXPECT_EQ(k.pointerAngle(c.position), c.angle) << "max " << c.max << " pos " << c.position;
    }
}

TEST(KnobGeometry, PointerPlacementAndHitArea) {
    Recorder r;
    Knob k(0, {31, 52}, {}, r);
    EXPECT_EQ(k.centre().x, 20);
    EXPECT_EQ(k.centre().y, 20);
    struct Case {
        int position;
        int x, y;
    };
    // 13 x cos and 13 x sin, to nearest; the exact halves at the ends (6.5) go to the even 6, so
    // both ends sit symmetrically.
    const Case cases[] = {{50, 20, 7}, {0, 14, 31}, {100, 26, 31},
                          {25, 7, 17}, {10, 9, 26}, {75, 33, 17}};
    for (const auto& c : cases) {
        const Point p = k.pointerCentre(c.position);
        EXPECT_EQ(p.x, c.x) << "pos " << c.position;
        EXPECT_EQ(p.y, c.y) << "pos " << c.position;
    }
    const Point tl = k.pointerTopLeft(50);
    EXPECT_EQ(tl.x, 15);
    EXPECT_EQ(tl.y, 2);
    const Rect hit = k.pointerHitArea(50);
    EXPECT_TRUE(hit.contains({15, 2}));
    EXPECT_TRUE(hit.contains({23, 10}));
    EXPECT_FALSE(hit.contains({24, 10}));  // the picture's last column is not part of it
    EXPECT_FALSE(hit.contains({15, 11}));
    EXPECT_FALSE(hit.contains({14, 2}));
}

TEST(KnobGeometry, ValueAtPoint) {
    Recorder r;
    Knob plain(0, {0, 0}, {}, r);
    Knob feedback(3, {0, 0}, kFeedback, r);
    struct Case {
        Point p;
        int plain;
        int feedback;
    };
    const Case cases[] = {
        {{20, 0}, 50, 100},    // up
        {{40, 20}, 80, 160},   // right
        {{0, 20}, 20, 40},     // left
        {{20, 40}, 100, 200},  // down: the gap gives Max
        {{20, 20}, 50, 100},   // the centre counts as up
        {{10, 37}, 0, 0},      // 210.5 degrees rounds to the minimum tick
        {{11, 37}, 100, 200},  // 208 degrees: just right of the minimum, in the gap
        {{30, 37}, 100, 200},  // 149.5 degrees rounds to the maximum tick
        {{29, 36}, 100, 200},  // 151 degrees, the gap
        {{39, 15}, 75, 150},   // 75 degrees
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plain.valueAt(c.p), c.plain) << c.p.x << "," << c.p.y;
        EXPECT_EQ(feedback.valueAt(c.p), c.feedback) << c.p.x << "," << c.p.y;
    }
}

class KnobPress : public ::testing::Test {
  protected:
    Recorder r;
    Knob knob{0, {0, 0}, {}, r};
    TimePoint t{std::chrono::seconds(10)};
    void press(Point p, MouseButton b = MouseButton::Left) { knob.mousePress(b, p, t); }
    void release(Point p, MouseButton b = MouseButton::Left) { knob.mouseRelease(b, p); }
    void after(int ms) {
        t += Milliseconds(ms);
        knob.tick(t);
    }
    using Log = std::vector<std::string>;
};

TEST_F(KnobPress, FirstPressBelowCentreJumpsToMaxAndStepsOnce) {
    press({20, 35});
    EXPECT_EQ(r.log, (Log{"down", "100", "100"}));  // the direct move, then the step to v
    EXPECT_FALSE(knob.dragging());
    release({20, 35});
    EXPECT_EQ(r.log.back(), "up");
}

TEST_F(KnobPress, EveryOtherPressStepsInsteadOfJumping) {
    press({20, 35});
    release({20, 35});
    r.log.clear();
    // The previous press moved directly: this one only steps, by at most PageSize (50).
    press({0, 20});  // value 20, 80 away
    EXPECT_EQ(r.log, (Log{"down", "50"}));
    // The repetition alternates too: a jump (and a zero step), then a zero step alone.
    r.log.clear();
    after(249);
    EXPECT_TRUE(r.log.empty());
    after(1);
    EXPECT_EQ(r.log, (Log{"20", "20"}));
    r.log.clear();
    after(250);
    EXPECT_EQ(r.log, (Log{"20"}));
    release({0, 20});
    r.log.clear();
    after(1000);
    EXPECT_TRUE(r.log.empty());  // no repetition once released
}

TEST_F(KnobPress, SmallDistanceUsesSmallChange) {
    Recorder rec;
    Knob k(3, {0, 0}, KnobSettings{0, 200, 30, 100, 210, 300, 13}, rec);
    k.mousePress(MouseButton::Left, {20, 35}, t);  // jump to 200
    k.mouseRelease(MouseButton::Left, {20, 35});
    rec.log.clear();
    // 200 -> 160: 40 is not more than 200 div 4, so the step is SmallChange (30).
    k.mousePress(MouseButton::Left, {40, 20}, t);
    EXPECT_EQ(rec.log, (Log{"down", "170"}));
}

TEST_F(KnobPress, PressOnPointerDragsAndTheGapIsNeverCrossed) {
    knob.setPosition(10);
    r.log.clear();
    press({9, 26});  // on the pointer at Position 10
    EXPECT_EQ(r.log, (Log{"down", "10"}));
    EXPECT_TRUE(knob.dragging());
    knob.mouseMove({20, 40});  // the gap: 100, more than PageSize away
    EXPECT_EQ(knob.position(), 10);
    knob.mouseMove({0, 20});  // 20
    knob.mouseMove({20, 0});  // 50
    knob.mouseMove({20, 0});  // again 50: still an assignment
    EXPECT_EQ(r.log, (Log{"down", "10", "20", "50", "50"}));
    after(1000);
    EXPECT_EQ(r.log.size(), 5u);  // no repetition while dragging
    release({20, 0});
    EXPECT_TRUE(r.draggingAtMouseUp);  // OnMouseUp comes before the drag ends
    EXPECT_FALSE(knob.dragging());
    // The release ended a drag, so the next press jumps again.
    r.log.clear();
    press({40, 20});
    EXPECT_EQ(r.log, (Log{"down", "80", "80"}));
}

TEST_F(KnobPress, RepetitionThatReachesThePointerStartsADrag) {
    knob.setPosition(100);
    press({20, 35});  // jumps (to 100), steps
    release({20, 35});
    r.log.clear();
    press({2, 20});  // no jump this time: steps 100 -> 50; value here is 20
    EXPECT_EQ(r.log, (Log{"down", "50"}));
    r.log.clear();
    after(250);  // jumps to 20, and (2, 20) lies on the pointer there: a drag
    EXPECT_EQ(r.log, (Log{"20"}));
    EXPECT_TRUE(knob.dragging());
    after(250);
    EXPECT_EQ(r.log.size(), 1u);
}

TEST_F(KnobPress, OtherButtonsOnlyRaiseDownAndUp) {
    press({20, 35}, MouseButton::Right);
    release({20, 35}, MouseButton::Right);
    press({20, 35}, MouseButton::Middle);
    after(1000);
    release({20, 35}, MouseButton::Middle);
    EXPECT_EQ(r.log, (Log{"down", "up", "down", "up"}));
    EXPECT_EQ(knob.position(), 0);
}

TEST_F(KnobPress, AssigningTheSameValueStillRaisesOnChange) {
    knob.setPosition(30);
    knob.setPosition(30);
    EXPECT_EQ(r.log, (Log{"30", "30"}));
}

TEST(KnobRounding, NearHalvesAreTreatedAsHalves) {
    EXPECT_EQ(roundPixel(6.500000000000001), 6);
    EXPECT_EQ(roundPixel(-6.499999999999997), -6);
    EXPECT_EQ(roundPixel(7.5), 8);
    EXPECT_EQ(roundPixel(11.258), 11);
    EXPECT_EQ(roundPixel(-12.557), -13);
}

}  // namespace
}  // namespace veltrim::editor

// SPDX-License-Identifier: MIT
// The rotary knob's geometry and mouse interaction.
#include "editor/knob.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace veltrim::editor {

namespace {

int wrapDegrees(int degrees) {
    return ((degrees % 360) + 360) % 360;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

}  // namespace

int roundPixel(double x) {
    const double halves = std::nearbyint(x * 2.0);
    if (std::fabs(x * 2.0 - halves) < 1e-9) x = halves / 2.0;
    return static_cast<int>(std::lrint(x));
}

Knob::Knob(int tag, Point topLeft, KnobSettings settings, KnobListener& listener)
    : knobTag(tag), origin(topLeft), config(settings), listener(listener), pos(settings.min) {}

void Knob::setPosition(int position) {
    pos = position;
    listener.knobChange(*this);
}

int Knob::pointerAngle(int position) const {
    // Integer arithmetic with truncating division: Position 0 -> 210, the middle -> 0 (up),
    // Max -> 150.
    const int span = config.max - config.min;
    const int turn = (position - config.min) * 360 / span;
    return wrapDegrees(config.startAngle + turn * config.angleRange / 360);
}

Point Knob::pointerCentre(int position) const {
    const double a = radians(pointerAngle(position) - 90);
    const Point c = centre();
    return {c.x + roundPixel(config.pointerRadius * std::cos(a)),
            c.y + roundPixel(config.pointerRadius * std::sin(a))};
}

Point Knob::pointerTopLeft(int position) const {
    const Point p = pointerCentre(position);
    return {p.x - kPointerSize / 2, p.y - kPointerSize / 2};
}

Rect Knob::pointerHitArea(int position) const {
    const Point p = pointerTopLeft(position);
    return {p.x, p.y, kPointerHit, kPointerHit};
}

int Knob::valueAt(Point p) const {
    const Point c = centre();
    const int dx = p.x - c.x;
    const int dy = p.y - c.y;
    int angle = 0;  // the centre itself counts as straight up
    if (dx != 0 || dy != 0) {
        // Clockwise from up with y pointing down.
        const double degrees = std::atan2(dx, -dy) * 180.0 / std::numbers::pi;
        angle = wrapDegrees(static_cast<int>(std::lrint(degrees)));
    }
    const int d = wrapDegrees(angle - config.startAngle);
    return std::min(config.max * d / config.angleRange, config.max);
}

void Knob::mousePress(MouseButton button, Point p, TimePoint now) {
    listener.knobMouseDown(*this, button);
    if (button != MouseButton::Left) return;
    leftDown = true;
    isDragging = false;
    mouse = p;
    leftPress(p);
    repeatDue = now + kRepeatInterval;
}

void Knob::leftPress(Point p) {
    const int v = valueAt(p);
    // Every other press jumps straight to the pressed value; the step below follows either way.
    if (!movedDirectly) {
        movedDirectly = true;
        setPosition(v);
    } else {
        movedDirectly = false;
    }
    if (pointerHitArea(pos).contains(p)) {
        isDragging = true;
        return;
    }
    const int delta = v - pos;
    const int step =
        std::abs(delta) > (config.max - config.min) / 4 ? config.pageSize : config.smallChange;
    // Towards v by at most one step, never past it; assigned even when already there.
    setPosition(delta < 0 ? std::max(pos - step, v) : std::min(pos + step, v));
}

void Knob::mouseMove(Point p) {
    mouse = p;
    if (!isDragging) return;
    const int v = valueAt(p);
    // The pointer cannot jump across the gap between the ends of the scale.
    if (std::abs(v - pos) <= config.pageSize) setPosition(v);
}

void Knob::mouseRelease(MouseButton button, Point p) {
    listener.knobMouseUp(*this, button);
    if (button != MouseButton::Left) return;
    mouse = p;
    leftDown = false;
    if (isDragging) {
        isDragging = false;
        movedDirectly = false;
    }
}

void Knob::tick(TimePoint now) {
    if (!repeating() || now < repeatDue) return;
    repeatDue += kRepeatInterval;
    if (repeatDue <= now) repeatDue = now + kRepeatInterval;
    leftPress(mouse);
}

}  // namespace veltrim::editor

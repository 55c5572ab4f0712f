// SPDX-License-Identifier: MIT
// The rotary knob: an integer Position on a 300-degree scale, its pointer geometry and its mouse
// interaction (a press jumps or steps towards the pressed value and repeats while held, a press
// on the pointer drags it). No window system inside: the panel feeds it mouse events and time.
#pragma once

#include "editor/clock.h"
#include "editor/geometry.h"

namespace veltrim::editor {

// X11 button numbers; 4 to 7 are the wheel.
enum class MouseButton { Left = 1, Middle = 2, Right = 3 };

class Knob;

// What a knob raises; the knob is the sender. UI thread.
class KnobListener {
  public:
    virtual ~KnobListener() = default;
    // Every assignment of Position, by the user or by the program, even to the same value.
    virtual void knobChange(Knob& sender) = 0;
    // Every press and every release, of any button, before the knob acts on it.
    virtual void knobMouseDown(Knob& sender, MouseButton button) = 0;
    virtual void knobMouseUp(Knob& sender, MouseButton button) = 0;
};

struct KnobSettings {
    int min = 0;
    int max = 100;
    int smallChange = 50;
    int pageSize = 50;
    int startAngle = 210;  // degrees clockwise from straight up, at Min
    int angleRange = 300;  // degrees swept from Min to Max
    int pointerRadius = 13;
};

class Knob {
  public:
    static constexpr int kSize = 41;         // the knob-top picture, 41 by 41
    static constexpr int kPointerSize = 10;  // the pointer picture, 10 by 10
    static constexpr int kPointerHit = 9;    // its hit area, the last column and row excluded
    static constexpr Milliseconds kRepeatInterval{250};

    Knob(int tag, Point topLeft, KnobSettings settings, KnobListener& listener);

    int tag() const { return knobTag; }
    const KnobSettings& settings() const { return config; }
    Rect bounds() const { return {origin.x, origin.y, kSize, kSize}; }

    int position() const { return pos; }
    // Stores without limiting to Min..Max and raises knobChange, even for the same value.
    void setPosition(int position);

    // Geometry in the knob's own coordinates, (0, 0) its top-left.
    Point centre() const { return {kSize / 2, kSize / 2}; }
    // Whole degrees clockwise from straight up, 0..359.
    int pointerAngle(int position) const;
    // Where the pointer picture's middle pixel lies.
    Point pointerCentre(int position) const;
    // The pointer picture's top-left: 5 pixels left of and above its centre.
    Point pointerTopLeft(int position) const;
    Rect pointerHitArea(int position) const;
    // The value the scale gives at `p`; the gap below the knob gives Max.
    int valueAt(Point p) const;

    // Mouse input in knob coordinates; a knob that took a press receives the mouse until the
    // release, wherever it is.
    void mousePress(MouseButton button, Point p, TimePoint now);
    void mouseMove(Point p);
    void mouseRelease(MouseButton button, Point p);
    // Runs the press repetition when it is due.
    void tick(TimePoint now);

    bool dragging() const { return isDragging; }
    bool repeating() const { return leftDown && !isDragging; }

  private:
    void leftPress(Point p);

    int knobTag;
    Point origin;
    KnobSettings config;
    KnobListener& listener;
    int pos;
    bool movedDirectly = false;  // the previous left press set Position to the pressed value
    bool leftDown = false;
    bool isDragging = false;
    Point mouse{};
    TimePoint repeatDue{};
};

// Nearest integer, halves to the even neighbour; a value within a hair of a half (13 x cos 60
// degrees comes out as 6.500000000000001) counts as that half.
int roundPixel(double x);

}  // namespace veltrim::editor

// SPDX-License-Identifier: MIT
// The panel's simple controls: a picture (optionally a click area) and a value label. They
// report what they cover whenever their look changes, so that the panel repaints only that.
#pragma once

#include <cairo.h>

#include <string>

#include "editor/geometry.h"

namespace veltrim::editor {

class Invalidator {
  public:
    virtual ~Invalidator() = default;
    // `area` must be composed again before the next copy to the screen.
    virtual void invalidate(Rect area) = 0;
};

// A picture drawn at its top-left, or an invisible click area when it has none. Its bounds are in
// panel pixels; `image2x`, the picture at twice the size, serves every scale but 1x.
class Picture {
  public:
    Picture(Rect bounds, cairo_surface_t* image, Invalidator& invalidator,
            cairo_surface_t* image2x = nullptr)
        : area(bounds), image(image), image2x(image2x), invalidator(invalidator) {}

    Rect bounds() const { return area; }
    bool visible() const { return shown; }
    void setVisible(bool show);
    void paint(cairo_t* cr) const;

  private:
    Rect area;
    cairo_surface_t* image;    // not owned; null for a click area
    cairo_surface_t* image2x;  // not owned; may be null
    Invalidator& invalidator;
    bool shown = true;
};

// The labels' font: the cairo toy font "sans", regular, 11 pixels, black.
class LabelFont {
  public:
    static constexpr double kSize = 11.0;
    LabelFont();
    ~LabelFont();
    LabelFont(const LabelFont&) = delete;
    LabelFont& operator=(const LabelFont&) = delete;

    // Whole pixels the text advances; an empty text is measured as one space.
    int textWidth(const std::string& text) const;
    // Draws black text with its box's top-left at `topLeft`, `boxHeight` pixels high.
    void draw(cairo_t* cr, Point topLeft, int boxHeight, const std::string& text) const;

  private:
    cairo_surface_t* scratch;
    cairo_t* measure;
};

// A one-line text on the tooltip colour, 13 pixels high, as wide as its text, growing to the
// right from its top-left.
class Label {
  public:
    static constexpr int kHeight = 13;
    static constexpr unsigned kBackground = 0xffffe1;  // the tooltip colour, RGB (255, 255, 225)

    Label(Point topLeft, const LabelFont& font, Invalidator& invalidator);

    const std::string& text() const { return caption; }
    void setText(const std::string& text);
    bool visible() const { return shown; }
    void setVisible(bool show);
    Rect bounds() const { return {origin.x, origin.y, width, kHeight}; }
    void paint(cairo_t* cr) const;

  private:
    Point origin;
    const LabelFont& font;
    Invalidator& invalidator;
    std::string caption;
    int width;
    bool shown = false;
};

}  // namespace veltrim::editor

// SPDX-License-Identifier: MIT
// A value label as the panel draws it, drawn here with the editor's own label widget, so that a
// test can tell from a picture of the screen which text a label shows.
#pragma once

#include <cairo.h>

#include <string>

#include "editor/widgets.h"
#include "panel_points.h"
#include "x11_screen.h"

namespace veltrim::testing {

class ExpectedLabel : private editor::Invalidator {
  public:
    // The label at `topLeft` (window pixels) showing `text`.
    ExpectedLabel(const std::string& text, editor::Point topLeft = {kRateLabelX, kLabelY})
        : label(topLeft, font, *this) {
        label.setText(text);
        label.setVisible(true);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 610, 130);
        cairo_t* cr = cairo_create(surface);
        label.paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        picture.width = 610;
        picture.height = 130;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back(
                    reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xffffff);
        cairo_surface_destroy(surface);
    }

    // The panel's picture `s` shows this label: every pixel of it, and no label colour right
    // after its end.
    bool shownIn(const Shot& s) const {
        const editor::Rect b = label.bounds();
        if (s.width < b.left + b.width + 1 || s.height < b.top + b.height) return false;
        for (int y = b.top; y < b.top + b.height; ++y)
            for (int x = b.left; x < b.left + b.width; ++x)
                if (s.at(x, y) != picture.at(x, y)) return false;
        return s.at(b.left + b.width, b.top + b.height / 2) != kTooltip;
    }

  private:
    void invalidate(editor::Rect) override {}

    editor::LabelFont font;
    editor::Label label;
    Shot picture;
};

}  // namespace veltrim::testing

// SPDX-License-Identifier: MIT
// Pictures and value labels.
#include "editor/widgets.h"

#include <cmath>

#include "editor/skin.h"

namespace veltrim::editor {

// Shows, hides and paints pictures and text labels. Changes of state report the covered area to
// the Invalidator, and painting happens later, when paint is called with a context. LabelFont
// measures on a scratch context of its own and draws on the caller's, selecting the same font on
// both so that a label's width fits its text.
void Picture::setVisible(bool show) {
    if (show == shown) return;
    shown = show;
    invalidator.invalidate(area);
}

void Picture::paint(cairo_t* cr) const {
    if (shown && image)
        paintPicture(cr, image, image2x, area.left, area.top, area.width, area.height);
}

namespace {

void selectLabelFont(cairo_t* cr) {
    cairo_select_font_face(cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, LabelFont::kSize);
}

// Gives an empty label the width of one space instead of zero.
const char* measured(const std::string& text) {
    return text.empty() ? " " : text.c_str();
}

}  // namespace

LabelFont::LabelFont()
    : scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
      measure(cairo_create(scratch)) {
    selectLabelFont(measure);
}

LabelFont::~LabelFont() {
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
}

int LabelFont::textWidth(const std::string& text) const {
    cairo_text_extents_t extents;
    cairo_text_extents(measure, measured(text), &extents);
    // Rounded up, so that a fractional advance such as 20.2 gets 21 pixels and the box does not
    // cut the text's end.
    return static_cast<int>(std::ceil(extents.x_advance));
}

void LabelFont::draw(cairo_t* cr, Point topLeft, int boxHeight, const std::string& text) const {
    if (text.empty()) return;
    cairo_save(cr);
    selectLabelFont(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // Centre the font's full height in the box, the baseline on a whole pixel.
    const double baseline =
        std::round(topLeft.y + (boxHeight - (font.ascent + font.descent)) / 2.0 + font.ascent);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, topLeft.x, baseline);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

Label::Label(Point topLeft, const LabelFont& font, Invalidator& invalidator)
    : origin(topLeft), font(font), invalidator(invalidator), width(font.textWidth({})) {}

void Label::setText(const std::string& text) {
    // Taken before the caption changes: when the text gets shorter, the strip that the old text
    // covered must be repainted too.
    const Rect before = bounds();
    caption = text;
    width = font.textWidth(caption);
    if (shown) invalidator.invalidate(unite(before, bounds()));
}

void Label::setVisible(bool show) {
    if (show == shown) return;
    shown = show;
    invalidator.invalidate(bounds());
}

void Label::paint(cairo_t* cr) const {
    if (!shown) return;
    const Rect b = bounds();
    // The clip keeps glyphs inside the area that is invalidated, since ink outside it would be
    // left behind on a change. The restore lifts it again for the caller.
    cairo_save(cr);
    cairo_rectangle(cr, b.left, b.top, b.width, b.height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 255 / 255.0, 255 / 255.0, 225 / 255.0);
    cairo_paint(cr);
    font.draw(cr, origin, kHeight, caption);
    cairo_restore(cr);
}

}  // namespace veltrim::editor

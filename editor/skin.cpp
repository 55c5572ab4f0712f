// SPDX-License-Identifier: MIT
// Decoding the embedded artwork and applying its colour keys.
#include "editor/skin.h"

#include <cstdint>
#include <cstring>

#include "resources/artwork.h"

namespace veltrim::editor {

namespace {

// Decodes the embedded PNGs into eight cairo surfaces, four pictures at 1x followed by the same
// four at 2x, and draws them at the scale of the target context. The constructor passes each table
// entry to decode, falls back to standIn when that gives null, and then clears the key colour
// where the entry has one. The Skin owns the surfaces until its destructor, so pointers taken from
// it must not outlive it. paintPicture chooses between the two sizes from the context's matrix and
// keeps no state.
struct Description {
    artwork::Blob (*png)();
    int width;
    int height;
    bool keyed;
    unsigned key;
};

// The row order is the index used elsewhere: row i holds Artwork value i % 4, and the 2x rows
// start at 4. Pointer is 2, so its 2x picture must stay in row 4 + 2 = 6.
constexpr Description kDescriptions[] = {
    {artwork::chassisPng, Skin::kChassisWidth, Skin::kChassisHeight, false, 0},
    {artwork::knobPng, Skin::kKnobSize, Skin::kKnobSize, true, 0x000000},
    {artwork::pointerPng, Skin::kPointerSize, Skin::kPointerSize, true, 0x454545},
    {artwork::ledLitPng, Skin::kLedSize, Skin::kLedSize, false, 0},
    {artwork::chassis2xPng, 2 * Skin::kChassisWidth, 2 * Skin::kChassisHeight, false, 0},
    {artwork::knob2xPng, 2 * Skin::kKnobSize, 2 * Skin::kKnobSize, true, 0x000000},
    {artwork::pointer2xPng, 2 * Skin::kPointerSize, 2 * Skin::kPointerSize, true, 0x454545},
    {artwork::ledLit2xPng, 2 * Skin::kLedSize, 2 * Skin::kLedSize, false, 0},
};

struct PngReader {
    artwork::Blob blob;
    std::size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // Compares with what is left instead of adding to the offset. The subtraction cannot wrap,
    // because the offset grows just by lengths that have passed this test. A truncated PNG ends
    // here as a read error, and decode then returns null.
    if (!reader->blob.data || reader->blob.size - reader->offset < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->blob.data + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// The picture as ARGB32 at the expected size, or null.
cairo_surface_t* decode(const Description& d) {
    PngReader reader{d.png()};
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(readPng, &reader);
    // On failure cairo returns an error surface, not null, so the status is asked and the surface
    // is destroyed either way. A picture of another size is refused as well, because callers rely
    // on the table's dimensions.
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_width(png) != d.width ||
        cairo_image_surface_get_height(png) != d.height) {
        cairo_surface_destroy(png);
        return nullptr;
    }
    // An opaque PNG decodes as RGB24; copy into ARGB32 so that keyed pixels can be cleared.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d.width, d.height);
    cairo_t* cr = cairo_create(out);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(png);
    return out;
}

void fill(cairo_t* cr, double r, double g, double b) {
    cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
    cairo_fill(cr);
}

// A flat picture of the right size, so that a damaged resource still gives a usable panel.
cairo_surface_t* standIn(Artwork which, const Description& d) {
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d.width, d.height);
    cairo_t* cr = cairo_create(out);
    // Without smoothing, each pixel gets exactly one of the fill colours. Blended edge pixels
    // would differ from the key and survive applyColourKey as a dark rim.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, 0, 0, d.width, d.height);
    switch (which) {
        case Artwork::Chassis:
            fill(cr, 62, 62, 101);
            break;
        case Artwork::Knob:
            fill(cr, 0, 0, 0);
            // The fill before this consumed the rectangle's path, so the disc starts a new one.
            // The corners outside it stay black, which is the knob's key, and become transparent.
            cairo_arc(cr, d.width / 2.0, d.height / 2.0, d.width / 2.0, 0, 6.2832);
            fill(cr, 66, 66, 66);
            break;
        case Artwork::Pointer:
            // 69 is 0x45, so this background matches the pointer's key 0x454545 and is cleared
            // later. What remains is the grey square: 5 by 5 at (3, 3) for a width of 10, 10 by 10
            // at (6, 6) for 20.
            fill(cr, 69, 69, 69);
            cairo_rectangle(cr, 3 * d.width / 10.0, 3 * d.height / 10.0, d.width / 2.0,
                            d.height / 2.0);
            fill(cr, 190, 190, 190);
            break;
        case Artwork::LedLit:
            fill(cr, 255, 0, 0);
            break;
    }
    cairo_destroy(cr);
    return out;
}

}  // namespace

void applyColourKey(cairo_surface_t* surface, unsigned key) {
    // Pending drawing must reach the pixels before they are read directly, and the mark_dirty at
    // the end tells cairo that they changed behind its back.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y) {
        // The stride counts bytes and may include padding, so the row is found on the byte pointer
        // before the cast to pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x)
            if (row[x] == (0xff000000u | key)) row[x] = 0;  // only opaque pixels of the key
    }
    cairo_surface_mark_dirty(surface);
}

Skin::Skin() {
    for (int i = 0; i < 8; ++i) {
        const Description& d = kDescriptions[i];
        cairo_surface_t* s = decode(d);
        fromArtwork[i] = s != nullptr;
        if (!s) s = standIn(static_cast<Artwork>(i % 4), d);
        if (d.keyed) applyColourKey(s, d.key);
        surfaces[i] = s;
    }
}

Skin::~Skin() {
    for (cairo_surface_t* s : surfaces) cairo_surface_destroy(s);
}

void paintPicture(cairo_t* cr, cairo_surface_t* image, cairo_surface_t* image2x, double left,
                  double top, int width, int height) {
    cairo_matrix_t m;
    // Read before the translate and scale below, so that it still holds the caller's scale.
    cairo_get_matrix(cr, &m);
    if ((m.xx == 1.0 && m.yy == 1.0) || !image2x) {
        cairo_set_source_surface(cr, image, left, top);
        cairo_rectangle(cr, left, top, width, height);
        cairo_fill(cr);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, left, top);
    // One unit is now one pixel of the 2x art: at a caller's scale of 2 it covers 2 x 0.5 = 1
    // device pixel, at 1.5 it covers 0.75.
    cairo_scale(cr, 0.5, 0.5);
    cairo_set_source_surface(cr, image2x, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // At exactly 2x each pixel of the art is a device pixel; otherwise the art is resampled,
    // and its edge pixels repeat outwards so that no transparent border is blended in.
    const bool exact = m.xx == 2.0 && m.yy == 2.0;
    cairo_pattern_set_filter(pattern, exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pattern, exact ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, 2 * width, 2 * height);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace veltrim::editor

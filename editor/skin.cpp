// SPDX-License-Identifier: MIT
// Decoding the embedded artwork and applying its colour keys.
#include "editor/skin.h"

#include <cstdint>
#include <cstring>

#include "resources/artwork.h"

namespace veltrim::editor {

namespace {

struct Description {
    artwork::Blob (*png)();
    int width;
    int height;
    bool keyed;
    unsigned key;
};

constexpr Description kDescriptions[] = {
    {artwork::chassisPng, Skin::kChassisWidth, Skin::kChassisHeight, false, 0},
    {artwork::knobPng, Skin::kKnobSize, Skin::kKnobSize, true, 0x000000},
    {artwork::pointerPng, Skin::kPointerSize, Skin::kPointerSize, true, 0x454545},
    {artwork::ledLitPng, Skin::kLedSize, Skin::kLedSize, false, 0},
};

struct PngReader {
    artwork::Blob blob;
    std::size_t offset = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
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
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, 0, 0, d.width, d.height);
    switch (which) {
        case Artwork::Chassis:
            fill(cr, 62, 62, 101);
            break;
        case Artwork::Knob:
            fill(cr, 0, 0, 0);
            cairo_arc(cr, d.width / 2.0, d.height / 2.0, d.width / 2.0, 0, 6.2832);
            fill(cr, 66, 66, 66);
            break;
        case Artwork::Pointer:
            fill(cr, 69, 69, 69);
            cairo_rectangle(cr, 3, 3, 5, 5);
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
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x)
            if (row[x] == (0xff000000u | key)) row[x] = 0;  // only opaque pixels of the key
    }
    cairo_surface_mark_dirty(surface);
}

Skin::Skin() {
    for (int i = 0; i < 4; ++i) {
        const Description& d = kDescriptions[i];
        cairo_surface_t* s = decode(d);
        fromArtwork[i] = s != nullptr;
        if (!s) s = standIn(static_cast<Artwork>(i), d);
        if (d.keyed) applyColourKey(s, d.key);
        surfaces[i] = s;
    }
}

Skin::~Skin() {
    for (cairo_surface_t* s : surfaces) cairo_surface_destroy(s);
}

}  // namespace veltrim::editor

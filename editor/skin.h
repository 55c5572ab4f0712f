// SPDX-License-Identifier: MIT
// The panel's pictures as cairo image surfaces, decoded from the embedded PNGs with their colour
// keys turned into transparency, at 1x and at 2x. A picture that cannot be decoded is replaced by
// a flat stand-in of the same size, so the panel still works.
#pragma once

#include <cairo.h>

#include <array>

namespace veltrim::editor {

enum class Artwork { Chassis, Knob, Pointer, LedLit };

class Skin {
  public:
    static constexpr int kChassisWidth = 610, kChassisHeight = 130;
    static constexpr int kKnobSize = 41;
    static constexpr int kPointerSize = 10;
    static constexpr int kLedSize = 13;

    Skin();
    ~Skin();
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    // ARGB32, premultiplied; keyed pixels fully transparent. Never null.
    cairo_surface_t* surface(Artwork which) const { return surfaces[static_cast<int>(which)]; }
    // The same picture at twice the size, for every other scale of the panel. Never null.
    cairo_surface_t* surface2x(Artwork which) const {
        return surfaces[4 + static_cast<int>(which)];
    }
    // False when the embedded picture could not be decoded and a stand-in is used.
    bool decoded(Artwork which) const { return fromArtwork[static_cast<int>(which)]; }

  private:
    std::array<cairo_surface_t*, 8> surfaces{};
    std::array<bool, 8> fromArtwork{};
};

// Draws a picture of the panel, `width` by `height` panel pixels, with its top-left at `left`,
// `top` in the panel's coordinates, whatever scale `cr` draws at: at 1x `image` itself, pixel
// for pixel; at any other scale `image2x` (twice the size), pixel for pixel at 2x and filtered
// below and above it (`image` itself, scaled, where there is none).
void paintPicture(cairo_t* cr, cairo_surface_t* image, cairo_surface_t* image2x, double left,
                  double top, int width, int height);

// Makes every pixel of exactly `key` (0xRRGGBB) fully transparent in an ARGB32 surface.
void applyColourKey(cairo_surface_t* surface, unsigned key);

}  // namespace veltrim::editor

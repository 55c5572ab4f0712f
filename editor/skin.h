// SPDX-License-Identifier: MIT
// The panel's pictures as cairo image surfaces, decoded from the embedded PNGs with their colour
// keys turned into transparency. A picture that cannot be decoded is replaced by a flat stand-in
// of the same size, so the panel still works.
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
    // False when the embedded picture could not be decoded and a stand-in is used.
    bool decoded(Artwork which) const { return fromArtwork[static_cast<int>(which)]; }

  private:
    std::array<cairo_surface_t*, 4> surfaces{};
    std::array<bool, 4> fromArtwork{};
};

// Makes every pixel of exactly `key` (0xRRGGBB) fully transparent in an ARGB32 surface.
void applyColourKey(cairo_surface_t* surface, unsigned key);

}  // namespace veltrim::editor

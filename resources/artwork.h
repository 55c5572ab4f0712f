// SPDX-License-Identifier: MIT
// The editor's pictures, embedded in the library at build time as PNG files in memory.
#pragma once

#include <cstddef>

namespace veltrim::artwork {

// The bytes of one PNG file; static, valid for the life of the program.
struct Blob {
    const unsigned char* data;
    std::size_t size;
};

// "Chassis": the front panel, 610 x 130, opaque.
Blob chassisPng();
// "Drejeknap": the knob top, 41 x 41; black, RGB (0, 0, 0), is the colour key.
Blob knobPng();
// "Index Pointer": the knob's dot, 10 x 10; RGB (69, 69, 69) is the colour key. Its middle pixel
// (5, 5) is the pointer position.
Blob pointerPng();
// The lit LED, 13 x 13, opaque; drawn with its top-left at (192, 28) and (288, 28).
Blob ledLitPng();

// The same four pictures drawn at twice the size (1220 x 260, 82 x 82, 20 x 20, 26 x 26), with
// the same colour keys, for screens with more than one device pixel to the panel's pixel.
Blob chassis2xPng();
Blob knob2xPng();
Blob pointer2xPng();
Blob ledLit2xPng();

}  // namespace veltrim::artwork

// SPDX-License-Identifier: MIT
// A stereo signal that veltrim-render runs through the plug-in: a file or the demo signal.
#pragma once

#include <cstdint>

namespace veltrim::render {

class StereoSource {
  public:
    virtual ~StereoSource() = default;
    // Frames in the whole signal, known before the first read.
    virtual int64_t frames() const = 0;
    // Fills up to `count` frames of each channel; returns how many, 0 at the end.
    virtual int read(float* left, float* right, int count) = 0;
};

}  // namespace veltrim::render

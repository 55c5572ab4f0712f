// SPDX-License-Identifier: MIT
// The built-in test signal of veltrim-render --demo: white-noise bursts, then a bright chord,
// the sounds on which a flanger's sweeping comb is easiest to hear and to see.
#pragma once

#include <cstdint>

#include "tools/render/stereo_source.h"

namespace veltrim::render {

class DemoSignal final : public StereoSource {
  public:
    static constexpr int kSampleRate = 44100;
    static constexpr double kSeconds = 8.0;

    DemoSignal();
    int64_t frames() const override { return totalFrames; }
    int read(float* left, float* right, int count) override;

  private:
    float next();  // one mono sample; both channels get it, so Spread shows between them

    int64_t totalFrames;
    int64_t position = 0;
    uint32_t noiseState = 0x9E3779B9u;  // fixed seed: every demo is the same signal
    double sawPhase[5] = {};
};

}  // namespace veltrim::render

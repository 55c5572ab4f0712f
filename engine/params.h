// SPDX-License-Identifier: MIT
// Parameter indices and the shared parameter array of Veltrim Flanger.
#pragma once

#include <array>
#include <atomic>

namespace veltrim {

// Order is the host's parameter order; every table in the product is indexed by it.
enum ParamIndex : int {
    kParamDelay = 0,
    kParamRate,
    kParamDepth,
    kParamFeedback,
    kParamMix,
    kParamLevel,
    kParamSpread,
    kParamSync,
    kNumParams
};

// The plug-in's parameter values in [0, 1], written by any thread, read whole (relaxed is enough).
using ParamArray = std::array<std::atomic<float>, kNumParams>;

}  // namespace veltrim

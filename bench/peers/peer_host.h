// SPDX-License-Identifier: MIT
// Minimal hosts that run our plug-in and other installed flangers the same way, for the peer
// benchmark: our VST 2 library through processReplacing, LADSPA plug-ins through ladspa.h and
// LV2 plug-ins through lilv, each behind one stereo interface.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace veltrim::peers {

// One stereo effect: `frames` frames from the two inputs into the two outputs (replacing).
// Mono plug-ins run as two instances, one per channel. Not thread-safe; audio-thread use only.
class StereoProcessor {
  public:
    virtual ~StereoProcessor() = default;
    virtual void process(const float* inL, const float* inR, float* outL, float* outR,
                         int frames) = 0;
};

// A control value by port: the LADSPA port name or the LV2 port symbol.
struct ControlSetting {
    std::string port;
    float value;
};

struct OpenResult {
    std::unique_ptr<StereoProcessor> processor;  // null on failure
    std::string note;                            // why it failed, or how it runs ("two mono")
};

// Our plug-in from the built library `path` at `sampleRate`: program 0, then `controls` by
// parameter name, then switched on; blocks of at most `maxFrames`.
OpenResult openOurs(const std::string& path, const std::vector<ControlSetting>& controls,
                    double sampleRate, int maxFrames);

// A LADSPA plug-in: `file` looked up on LADSPA_PATH (else the usual folders), the descriptor
// with `label`, every control at its default and then `controls`.
OpenResult openLadspa(const std::string& file, const std::string& label,
                      const std::vector<ControlSetting>& controls, double sampleRate);

// An LV2 plug-in by URI from lilv's world (LV2_PATH or the usual folders), every control at
// its default and then `controls`; optional non-audio ports stay unconnected.
OpenResult openLv2(const std::string& uri, const std::vector<ControlSetting>& controls,
                   double sampleRate);

}  // namespace veltrim::peers

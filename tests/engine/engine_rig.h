// SPDX-License-Identifier: MIT
// Shared test scaffolding: an engine with its own parameter array, factory-like settings, and
// helpers to run blocks of audio through it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/flanger_engine.h"

namespace veltrim::test {

using Settings =
    std::array<float, kNumParams>;  // Delay, Rate, Depth, Feedback, Mix, Level, Spread, Sync.

// Rows of the factory presets that the sound tests play through.
inline constexpr Settings kElectricGuitar1{0.8f, 0.6f, 0.5f, 0.85f, 0.5f, 0.8f, 1.0f, 1.0f};
inline constexpr Settings kElectricGuitar4{0.3f, 0.5f, 0.8f, 0.1f, 0.5f, 0.8f, 1.0f, 0.0f};
inline constexpr Settings kElectricGuitar8{0.1f, 1.0f, 0.5f, 0.75f, 1.0f, 0.7f, 1.0f, 0.0f};
inline constexpr Settings kWavingStringPad{0.5f, 0.1f, 1.0f, 0.05f, 0.5f, 0.8f, 0.0f, 1.0f};
inline constexpr Settings kBucketOnHead{0.6f, 0.5f, 0.0f, 0.95f, 1.0f, 0.8f, 1.0f, 0.0f};
inline constexpr Settings kYourSoundHere{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.8f, 1.0f, 0.0f};

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t frames = 0, float value = 0.0f)
        : left(frames, value), right(frames, value) {}
    size_t size() const { return left.size(); }
};

class EngineRig {
  public:
    explicit EngineRig(const Settings& settings = kYourSoundHere, double rate = 44100.0)
        : engine_(std::make_unique<FlangerEngine>(params_)) {
        set(settings);
        engine_->reset(rate);
        engine_->seedNoiseForTesting(1234);
    }

    FlangerEngine& engine() { return *engine_; }
    FlangerEngine* operator->() { return engine_.get(); }

    void set(const Settings& settings) {
        for (int i = 0; i < kNumParams; ++i) params_[i].store(settings[i]);
    }
    void set(ParamIndex index, float value) { params_[index].store(value); }

    // One block as the plug-in runs it: controls, then the frames (replacing).
    Stereo run(const Stereo& input, const TransportInfo* transport = nullptr) {
        Stereo out(input.size());
        engine_->updateControls(transport);
        engine_->processBlock(input.left.data(), input.right.data(), out.left.data(),
                              out.right.data(), static_cast<int32_t>(input.size()), false);
        return out;
    }

  private:
    ParamArray params_{};
    std::unique_ptr<FlangerEngine> engine_;
};

// Every control value the same, bit for bit (each one named when it differs).
inline void expectSameControls(const ControlValues& got, const ControlValues& want) {
    EXPECT_EQ(got.lfoIncrement, want.lfoIncrement);
    EXPECT_EQ(got.delayOffset, want.delayOffset);
    EXPECT_EQ(got.modDepth, want.modDepth);
    EXPECT_EQ(got.wetGain, want.wetGain);
    EXPECT_EQ(got.dryGain, want.dryGain);
}

inline Stereo impulse(size_t frames, float height = 1.0f) {
    Stereo s(frames);
    s.left[0] = s.right[0] = height;
    return s;
}

}  // namespace veltrim::test

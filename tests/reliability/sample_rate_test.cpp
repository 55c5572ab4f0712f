// SPDX-License-Identifier: MIT
// Proves, through the built library, that every host rate from 8,000 Hz to 768,000 Hz gives
// finite output and a base delay that fits the delay line: an impulse's first echo arrives at
// the frame that the delay distance for that rate and Delay setting puts it, and the distance
// at Delay 1 (10 ms) stays inside the 65,536 cells of the line. Swept, fed-back programs stay
// finite and bounded at every rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/params.h"
#include "tools/host/test_host.h"

namespace {

using veltrim::host::HostedPlugin;
using veltrim::host::PluginLibrary;

// The parameters in the host's order, as the product's own index enum names them.
using veltrim::kParamDelay;
using veltrim::kParamDepth;
using veltrim::kParamFeedback;
using veltrim::kParamLevel;
using veltrim::kParamMix;
using veltrim::kParamSpread;
using veltrim::kParamSync;
constexpr int kLineCells = 65536;

const float kRates[] = {8000,  11025, 16000,  22050,  32000,  44100,  48000,  64000,
                        88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};

// The base distance in cells (two per input sample) from the newest cell back to the read
// point, as the control update forms it: 10 ms times 100^(Delay - 1), plus two guard cells.
int delayOffsetCells(float rate, float delay) {
    const double delayScale = static_cast<float>((0.01 * rate) / 32768.0);
    const double fraction = static_cast<float>(0.01 * std::pow(100.0, delay));
    return static_cast<int>(std::nearbyint(65534.0 * fraction * delayScale)) + 2;
}

// The first frame whose magnitude exceeds `threshold` (before the echo only the anti-denormal
// noise, about 3e-8, comes out), or -1.
int firstAbove(const std::vector<float>& samples, float threshold) {
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold) return static_cast<int>(i);
    return -1;
}

class SampleRates : public ::testing::TestWithParam<float> {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        library = PluginLibrary::load(veltrim::host::pluginPathFromEnvironment(), &error);
        ASSERT_NE(library, nullptr) << error;
    }
    static void TearDownTestSuite() { library.reset(); }

    std::unique_ptr<HostedPlugin> pluginAt(float rate) {
        auto plugin = std::make_unique<HostedPlugin>(*library);
        EXPECT_TRUE(plugin->valid());
        plugin->setSampleRate(rate);
        plugin->setBlockSize(512);
        plugin->mainsChanged(true);
        return plugin;
    }

    static std::unique_ptr<PluginLibrary> library;
};

std::unique_ptr<PluginLibrary> SampleRates::library;

TEST_P(SampleRates, ImpulseEchoArrivesWhereTheDelayPutsItWithinTheLine) {
    const float rate = GetParam();
    for (float delay : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, Delay " << delay);
        const int offset = delayOffsetCells(rate, delay);
        // The line holds 65,536 cells; 10 ms must fit with room to spare.
        ASSERT_LT(offset, kLineCells);
        // The read point is `offset` cells behind the write position, which is two cells past
        // the newest input; the first cell of the impulse is read at this frame.
        const int echoFrame = (offset - 1) / 2;
        EXPECT_LE(echoFrame / static_cast<double>(rate), 0.0101);

        auto plugin = pluginAt(rate);
        // A fixed delay: no sweep, no feedback, only the delayed signal, at unity level.
        plugin->setParameter(kParamDelay, delay);
        plugin->setParameter(kParamDepth, 0.0f);
        plugin->setParameter(kParamFeedback, 0.5f);
        plugin->setParameter(kParamMix, 1.0f);
        plugin->setParameter(kParamLevel, 0.8f);
        plugin->setParameter(kParamSpread, 0.0f);
        plugin->setParameter(kParamSync, 0.0f);

        const int frames = echoFrame + 256;
        std::vector<float> inL(frames, 0.0f), inR(frames, 0.0f), outL(frames), outR(frames);
        inL[0] = inR[0] = 1.0f;
        plugin->processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), frames);

        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << "frame " << i;
        EXPECT_EQ(firstAbove(outL, 1e-5f), echoFrame);
        EXPECT_EQ(firstAbove(outR, 1e-5f), echoFrame);
    }
}

TEST_P(SampleRates, SweptAndFedBackProgramsStayFiniteAndBounded) {
    const float rate = GetParam();
    // Program 0 (sync on, no transport: free rate), 5 (full depth) and 11 (feedback 95 %).
    for (int program : {0, 5, 11}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, program " << program);
        auto plugin = pluginAt(rate);
        plugin->setProgram(program);
        plugin->setParameter(kParamDelay, 1.0f);  // the longest reach into the line
        const int block = 4096;
        std::vector<float> inL(block), inR(block), outL(block), outR(block);
        std::uint32_t noise = 12345;
        float peak = 0.0f;
        // About a quarter of a second of full-scale noise at every rate.
        const int blocks = static_cast<int>(rate / 4 / block) + 1;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < block; ++i) {
                noise = noise * 1664525u + 1013904223u;
                inL[i] = static_cast<float>(static_cast<std::int32_t>(noise)) / 2147483648.0f;
                inR[i] = -inL[i];
            }
            plugin->processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), block);
            for (int i = 0; i < block; ++i) {
                ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]))
                    << "block " << b << " frame " << i;
                peak = std::fmax(peak, std::fmax(std::fabs(outL[i]), std::fabs(outR[i])));
            }
        }
        // Full-scale input, at most +6 dB of level and a stable feedback loop.
        EXPECT_LT(peak, 40.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(From8kTo768k, SampleRates, ::testing::ValuesIn(kRates),
                         [](const testing::TestParamInfo<float>& info) {
                             return std::to_string(static_cast<int>(info.param)) + "Hz";
                         });

}  // namespace

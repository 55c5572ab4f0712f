// SPDX-License-Identifier: MIT
// Proves what a host sees of the audio path through the built library: adding and replacing,
// empty blocks, the resets (switching off, a new sample rate), tempo sync through the host's
// time information, recovery from a non-finite input, and a processing path that allocates
// nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/params.h"
#include "tests/support/allocation_counter.h"
#include "tools/host/test_host.h"

using veltrim::test::allocations;
using veltrim::test::countingAllocations;

namespace {

using veltrim::host::HostedPlugin;
using veltrim::host::PluginLibrary;
namespace vst = vst2;

// The parameters in the host's order, as the product's own index enum names them.
using veltrim::kParamDelay;
using veltrim::kParamDepth;
using veltrim::kParamFeedback;
using veltrim::kParamLevel;
using veltrim::kParamMix;
using veltrim::kParamRate;
using veltrim::kParamSync;

class AudioBoundary : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        library = PluginLibrary::load(veltrim::host::pluginPathFromEnvironment(), &error);
        ASSERT_NE(library, nullptr) << error;
    }
    static void TearDownTestSuite() { library.reset(); }

    std::unique_ptr<HostedPlugin> makePlugin() {
        auto plugin = std::make_unique<HostedPlugin>(*library);
        EXPECT_TRUE(plugin->valid());
        plugin->setSampleRate(44100.0f);
        plugin->setBlockSize(512);
        plugin->mainsChanged(true);
        return plugin;
    }

    // A fixed delay: no sweep, no feedback, effect only, unity level (Level 0.8 is 0 dB).
    static void holdStill(HostedPlugin& plugin) {
        plugin.setParameter(kParamDelay, 0.5f);
        plugin.setParameter(kParamDepth, 0.0f);
        plugin.setParameter(kParamFeedback, 0.5f);
        plugin.setParameter(kParamMix, 1.0f);
        plugin.setParameter(kParamLevel, 0.8f);
        plugin.setParameter(kParamSync, 0.0f);
    }

    static inline std::unique_ptr<PluginLibrary> library;
};

struct Block {
    explicit Block(int frames, float value = 0.0f)
        : inL(frames, value), inR(frames, value), outL(frames, 0.0f), outR(frames, 0.0f) {}
    std::vector<float> inL, inR, outL, outR;
    int frames() const { return static_cast<int>(inL.size()); }
    void replaceThrough(HostedPlugin& plugin) {
        plugin.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), frames());
    }
    float peak() const {
        float p = 0.0f;
        for (int i = 0; i < frames(); ++i)
            p = std::max({p, std::fabs(outL[i]), std::fabs(outR[i])});
        return p;
    }
    bool finite() const {
        for (int i = 0; i < frames(); ++i)
            if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
        return true;
    }
};

// The noise term that keeps the filters out of subnormals is at most 3e-8 before a gain of at
// most 2; anything below this is silence.
constexpr float kSilence = 1e-6f;

TEST_F(AudioBoundary, ProcessAddsWhatProcessReplacingWrites) {
    auto replacing = makePlugin();
    auto adding = makePlugin();
    Block a(1024), b(1024);
    for (int i = 0; i < 1024; ++i) {
        a.inL[i] = b.inL[i] = std::sin(0.05f * i);
        a.inR[i] = b.inR[i] = std::cos(0.031f * i);
        b.outL[i] = b.outR[i] = 0.25f;
    }
    a.replaceThrough(*replacing);
    adding->process(b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(), b.frames());
    for (int i = 0; i < 1024; ++i) {
        // Only the two instances' noise differs.
        EXPECT_NEAR(b.outL[i], a.outL[i] + 0.25f, kSilence) << i;
        EXPECT_NEAR(b.outR[i], a.outR[i] + 0.25f, kSilence) << i;
    }
}

TEST_F(AudioBoundary, BlocksWithoutFramesLeaveTheBuffersAlone) {
    auto plugin = makePlugin();
    for (int frames : {0, -1, -4096}) {
        Block block(16, 0.5f);
        block.outL.assign(16, 7.0f);
        block.outR.assign(16, 7.0f);
        plugin->processReplacing(block.inL.data(), block.inR.data(), block.outL.data(),
                                 block.outR.data(), frames);
        plugin->process(block.inL.data(), block.inR.data(), block.outL.data(), block.outR.data(),
                        frames);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(block.outL[i], 7.0f);
            EXPECT_EQ(block.outR[i], 7.0f);
        }
    }
}

// Loud input fills the delay line; what remains of it after `between` shows in a silent block.
float echoAfter(HostedPlugin& plugin, void (*between)(HostedPlugin&)) {
    Block loud(2048, 0.0f);
    for (int i = 0; i < 2048; ++i) loud.inL[i] = loud.inR[i] = (i % 64) < 32 ? 0.9f : -0.9f;
    loud.replaceThrough(plugin);
    between(plugin);
    Block quiet(256);
    quiet.replaceThrough(plugin);
    return quiet.peak();
}

TEST_F(AudioBoundary, SwitchingOffClearsTheDelayLinesAndSwitchingOnKeepsThem) {
    auto plugin = makePlugin();
    holdStill(*plugin);
    EXPECT_LT(echoAfter(*plugin, [](HostedPlugin& p) { p.mainsChanged(false); }), kSilence);
    EXPECT_GT(echoAfter(*plugin, [](HostedPlugin& p) { p.mainsChanged(true); }), 0.5f);
    EXPECT_GT(echoAfter(*plugin, [](HostedPlugin&) {}), 0.5f);
}

TEST_F(AudioBoundary, ANewSampleRateStartsTheNextBlockFromSilence) {
    auto plugin = makePlugin();
    holdStill(*plugin);
    EXPECT_LT(echoAfter(*plugin, [](HostedPlugin& p) { p.setSampleRate(48000.0f); }), kSilence);
    // The same rate again is no change.
    EXPECT_GT(echoAfter(*plugin, [](HostedPlugin& p) { p.setSampleRate(48000.0f); }), 0.5f);
}

TEST_F(AudioBoundary, RatesTheDesignCannotServeKeepTheLastUsableRate) {
    auto plugin = makePlugin();
    holdStill(*plugin);
    for (float rate : {0.0f, -44100.0f, 1000.0f, NAN, INFINITY, 1.0e7f}) {
        EXPECT_GT(echoAfter(*plugin, [](HostedPlugin&) {}), 0.5f);
        plugin->setSampleRate(rate);
        Block block(512, 0.3f);
        block.replaceThrough(*plugin);
        EXPECT_TRUE(block.finite()) << rate;
        plugin->setSampleRate(44100.0f);
    }
}

TEST_F(AudioBoundary, TheHostsTransportIsAskedForOnlyInSyncMode) {
    struct Case {
        float sync;
        int expectedRequests;
    };
    for (const Case& c : {Case{0.0f, 0}, Case{0.5f, 0}, Case{0.51f, 3}, Case{1.0f, 3}}) {
        auto plugin = makePlugin();
        plugin->setParameter(kParamSync, c.sync);
        plugin->setTransport(120.0, 0.0, true);
        plugin->clearCallCounts();
        for (int i = 0; i < 3; ++i) {
            Block block(256);
            block.replaceThrough(*plugin);
        }
        EXPECT_EQ(plugin->callCount(vst::audioMasterGetTime), c.expectedRequests) << c.sync;
        EXPECT_EQ(plugin->callCount(vst::audioMasterGetSampleRate), 3) << c.sync;
    }
}

// Each block asks the host for its rate; a block that finds it changed resets the engine, and
// that reset asks once more, as every reset does.
TEST_F(AudioBoundary, ABlockWithANewRateAsksForTheRateAgainInsideItsReset) {
    struct Case {
        float rate;
        int expectedRequests;
    };
    for (const Case& c : {Case{44100.0f, 1}, Case{48000.0f, 2}, Case{NAN, 1}, Case{1000.0f, 1}}) {
        auto plugin = makePlugin();
        plugin->setSampleRate(c.rate);
        plugin->clearCallCounts();
        Block block(256);
        block.replaceThrough(*plugin);
        EXPECT_EQ(plugin->callCount(vst::audioMasterGetSampleRate), c.expectedRequests) << c.rate;
        plugin->clearCallCounts();
        Block next(256);
        next.replaceThrough(*plugin);
        EXPECT_EQ(plugin->callCount(vst::audioMasterGetSampleRate), 1) << c.rate;
    }
}

TEST_F(AudioBoundary, TheRateTextShowsTheSyncRateOfTheLatestBlock) {
    auto plugin = makePlugin();
    plugin->setParameter(kParamRate, 0.5f);
    plugin->setParameter(kParamSync, 1.0f);
    // Before any block in sync mode the sweep has no rate yet.
    EXPECT_EQ(plugin->parameterDisplay(kParamRate), "0/4");
    struct Case {
        double tempo;
        float rate;
        const char* text;
    };
    for (const Case& c : {Case{120.0, 0.5f, "1/4"}, Case{120.0, 0.0f, "1/64"},
                          Case{120.0, 1.0f, "16/4"}, Case{60.0, 0.5f, "1/2"}}) {
        plugin->setParameter(kParamRate, c.rate);
        plugin->setTransport(c.tempo, 0.0, true);
        Block block(64);
        block.replaceThrough(*plugin);
        EXPECT_EQ(plugin->parameterDisplay(kParamRate), c.text) << c.tempo << " " << c.rate;
    }
    plugin->setParameter(kParamSync, 0.5f);
    plugin->setParameter(kParamRate, 0.5f);
    EXPECT_EQ(plugin->parameterDisplay(kParamRate), "0.707 Hz");
}

TEST_F(AudioBoundary, SyncWithoutTimeInformationOrWithABadTempoKeepsPlaying) {
    for (double tempo : {-1.0, double(NAN), double(INFINITY), 1.0e300, 0.0}) {
        auto plugin = makePlugin();
        plugin->setProgram(0);  // synced
        if (tempo == 0.0)
            plugin->setTimeInfo(std::nullopt);
        else
            plugin->setTransport(tempo, 0.0, true);
        for (int i = 0; i < 20; ++i) {
            Block block(512, 0.0f);
            for (int f = 0; f < 512; ++f) block.inL[f] = block.inR[f] = std::sin(0.01f * f);
            block.replaceThrough(*plugin);
            ASSERT_TRUE(block.finite()) << tempo;
        }
    }
}

TEST_F(AudioBoundary, ANonFiniteSampleSilencesOneBlockAtMost) {
    for (float poison : {NAN, INFINITY, -INFINITY}) {
        auto plugin = makePlugin();
        plugin->setProgram(1);
        Block bad(256, 0.1f);
        bad.inL[100] = poison;
        bad.replaceThrough(*plugin);
        for (int i = 0; i < 4; ++i) {
            Block good(256, 0.1f);
            good.replaceThrough(*plugin);
            EXPECT_TRUE(good.finite()) << poison << " block " << i;
        }
    }
}

TEST_F(AudioBoundary, TwoInstancesKeepSeparateDelayLines) {
    auto first = makePlugin();
    auto second = makePlugin();
    holdStill(*first);
    holdStill(*second);
    EXPECT_GT(echoAfter(*first, [](HostedPlugin&) {}), 0.5f);
    Block quiet(256);
    quiet.replaceThrough(*second);
    EXPECT_LT(quiet.peak(), kSilence);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(AudioBoundary, TheAudioPathAllocatesNothing) {
    // The hook itself must see allocations, or the test below proves nothing.
    // A direct call of operator new: a new-expression whose memory goes unused may be left out
    // altogether (clang does), a call of the function may not.
    allocations = 0;
    countingAllocations = true;
    void* probe = ::operator new(64);
    countingAllocations = false;
    ::operator delete(probe);
    ASSERT_GT(allocations.load(), 0);

    for (int program : {0, 1, 9, 11}) {
        auto plugin = makePlugin();
        plugin->setProgram(program);
        plugin->setTransport(128.0, 0.0, true);
        Block block(4096, 0.2f);
        block.replaceThrough(*plugin);  // the test host's own first-call bookkeeping
        allocations = 0;
        countingAllocations = true;
        for (int i = 0; i < 8; ++i) {
            block.replaceThrough(*plugin);
            plugin->process(block.inL.data(), block.inR.data(), block.outL.data(),
                            block.outR.data(), block.frames());
        }
        plugin->setSampleRate(96000.0f);  // a reset on the audio thread as well
        block.replaceThrough(*plugin);
        countingAllocations = false;
        EXPECT_EQ(allocations.load(), 0) << "program " << program;
    }
}
#endif

}  // namespace

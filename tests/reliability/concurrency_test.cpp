// SPDX-License-Identifier: MIT
// Proves that the plug-in holds up under the threads a host really uses, through the built
// library: one thread processes audio (and plays automation back between blocks) while others
// automate every parameter, switch, rename and list programs, read value texts, change the
// sample rate and open, idle and close the editor inside a window of a private X server; and
// several instances process on parallel threads at once without touching each other. Under the
// thread sanitizer (scripts/tsan) any data race fails the run; in every build the outputs stay
// finite, parameters stay in [0, 1] and program names stay whole and terminated.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/xvfb_server.h"
#include "tools/host/test_host.h"

namespace {

using veltrim::host::HostedPlugin;
using veltrim::host::PluginLibrary;

constexpr int kNumParams = 8;
constexpr int kNumPrograms = 16;
constexpr int kBlock = 128;

// The least work each helper thread does, however fast the audio thread is done: overlap
// comes from doing the same things many times, never from timing.
constexpr int kMinimumRounds = 200;

std::unique_ptr<PluginLibrary> loadLibrary() {
    std::string error;
    auto library = PluginLibrary::load(
        veltrim::host::pluginPathFromEnvironment(VELTRIM_PLUGIN_DEFAULT), &error);
    EXPECT_NE(library, nullptr) << error;
    return library;
}

struct StereoBlock {
    std::vector<float> inL = std::vector<float>(kBlock), inR = std::vector<float>(kBlock);
    std::vector<float> outL = std::vector<float>(kBlock), outR = std::vector<float>(kBlock);

    // A different sine in each channel, continued from block to block.
    void fill(long frame) {
        for (int i = 0; i < kBlock; ++i) {
            inL[i] = static_cast<float>(0.5 * std::sin(0.021 * static_cast<double>(frame + i)));
            inR[i] = static_cast<float>(0.5 * std::sin(0.013 * static_cast<double>(frame + i)));
        }
    }
    bool outputsFinite() const {
        for (int i = 0; i < kBlock; ++i)
            if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) return false;
        return true;
    }
};

// The two names the host gives while another thread reads names back.
constexpr const char* kLongName = "Renamed by the host";
constexpr const char* kShortName = "Short";

// False for a mix of the two names above (the factory names start otherwise) or an overlong one.
bool wholeName(const std::string& name) {
    if (name.size() > 23) return false;
    if (name.find("by the host") != std::string::npos || name.rfind("Re", 0) == 0)
        return name == kLongName;
    if (name.rfind("Sh", 0) == 0) return name == kShortName;
    return true;
}

// A parent window on the private X server, as a host gives the editor.
class ParentWindow {
  public:
    explicit ParentWindow(const std::string& display) {
        connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 610, 130, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection, window);
        xcb_flush(connection);
    }
    ~ParentWindow() {
        if (window) xcb_destroy_window(connection, window);
        xcb_disconnect(connection);
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    bool valid() const { return window != 0; }
    unsigned long id() const { return window; }

  private:
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
};

// Runs `body` until `stop` is set, and at least kMinimumRounds times.
std::thread repeatUntil(const std::atomic<bool>& stop, std::function<void(int)> body) {
    return std::thread([&stop, body = std::move(body)] {
        for (int round = 0; round < kMinimumRounds || !stop.load(); ++round) body(round);
    });
}

TEST(Concurrency, OneInstanceUnderAutomationProgramsTextsAndEditor) {
    auto library = loadLibrary();
    ASSERT_NE(library, nullptr);

    // The editor needs a display; set it before any thread starts.
    veltrim::testing::XvfbServer server;
    ASSERT_TRUE(server.running()) << server.error();
    setenv("DISPLAY", server.display().c_str(), 1);
    ParentWindow parent(server.display());
    ASSERT_TRUE(parent.valid());

    HostedPlugin plugin(*library);
    ASSERT_TRUE(plugin.valid());
    plugin.setSampleRate(48000.0f);
    plugin.setBlockSize(kBlock);
    plugin.mainsChanged(true);
    plugin.setTransport(120.0, 0.0, true);  // Sync. reads tempo and position every block

    std::atomic<bool> audioDone{false};
    std::atomic<int> nonFiniteBlocks{0};
    std::atomic<int> failedOpens{0};
    std::atomic<int> brokenNames{0};

    // Audio thread: blocks through both entry points, with automation played back between
    // blocks (which reaches the editor's mirror from this thread).
    std::thread audio([&] {
        StereoBlock block;
        for (int b = 0; b < 3000; ++b) {
            block.fill(static_cast<long>(b) * kBlock);
            if (b % 2 == 0) {
                plugin.processReplacing(block.inL.data(), block.inR.data(), block.outL.data(),
                                        block.outR.data(), kBlock);
            } else {
                std::fill(block.outL.begin(), block.outL.end(), 0.0f);
                std::fill(block.outR.begin(), block.outR.end(), 0.0f);
                plugin.process(block.inL.data(), block.inR.data(), block.outL.data(),
                               block.outR.data(), kBlock);
            }
            if (!block.outputsFinite()) nonFiniteBlocks.fetch_add(1);
            plugin.setParameter(b % kNumParams, static_cast<float>(b % 101) / 100.0f);
        }
        audioDone.store(true);
    });

    std::vector<std::thread> helpers;
    // The host's automation lanes: every parameter, switches included.
    helpers.push_back(repeatUntil(audioDone, [&](int round) {
        for (int i = 0; i < kNumParams; ++i)
            plugin.setParameter(i, static_cast<float>((round * 7 + i * 13) % 100) / 99.0f);
    }));
    // Program menu: select, rename, read back; now and then a new sample rate.
    helpers.push_back(repeatUntil(audioDone, [&](int round) {
        plugin.setProgram(round % kNumPrograms);
        plugin.setProgramName(round % 2 ? kLongName : kShortName);
        (void)plugin.getProgram();
        if (round % 50 == 0) plugin.setSampleRate(round % 100 ? 44100.0f : 48000.0f);
    }));
    // Another view of the host reading names and value texts while they change.
    helpers.push_back(repeatUntil(audioDone, [&](int round) {
        for (int i = 0; i < kNumParams; ++i) {
            (void)plugin.parameterDisplay(i);
            (void)plugin.parameterName(i);
            (void)plugin.getParameter(i);
        }
        // A name is always one whole name, never two names mixed.
        const std::optional<std::string> indexed = plugin.programNameIndexed(round % kNumPrograms);
        if (!indexed || !wholeName(*indexed) || !wholeName(plugin.programName()))
            brokenNames.fetch_add(1);
    }));
    // The editor, on the host's user-interface thread.
    helpers.push_back(repeatUntil(audioDone, [&](int round) {
        if (round % 8 == 0) {
            if (plugin.editOpen(parent.id()) != 1) failedOpens.fetch_add(1);
        }
        (void)plugin.editIdle();
        (void)plugin.editGetRect();
        if (round % 8 == 7) plugin.editClose();
    }));

    audio.join();
    for (std::thread& t : helpers) t.join();
    plugin.editClose();

    EXPECT_EQ(nonFiniteBlocks.load(), 0);
    EXPECT_EQ(failedOpens.load(), 0);
    EXPECT_EQ(brokenNames.load(), 0);
    for (int i = 0; i < kNumParams; ++i) {
        const float value = plugin.getParameter(i);
        EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << i << ": " << value;
    }
}

// The script every instance follows: a program per second of audio and a parameter between
// blocks, the same for all, so that each instance must give what one instance alone gives.
void runScript(HostedPlugin& plugin, std::vector<float>& left, std::vector<float>& right,
               int blocks) {
    plugin.setSampleRate(44100.0f);
    plugin.setBlockSize(kBlock);
    plugin.mainsChanged(true);
    StereoBlock block;
    left.clear();
    right.clear();
    for (int b = 0; b < blocks; ++b) {
        if (b % 345 == 0) plugin.setProgram(1 + (b / 345) % 11);  // free-running programs
        plugin.setParameter(b % 6, static_cast<float>(b % 37) / 36.0f);
        block.fill(static_cast<long>(b) * kBlock);
        plugin.processReplacing(block.inL.data(), block.inR.data(), block.outL.data(),
                                block.outR.data(), kBlock);
        left.insert(left.end(), block.outL.begin(), block.outL.end());
        right.insert(right.end(), block.outR.begin(), block.outR.end());
    }
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float largest = a.size() == b.size() ? 0.0f : INFINITY;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::fmax(largest, std::fabs(a[i] - b[i]));
    return largest;
}

TEST(Concurrency, ParallelInstancesProcessIndependently) {
    auto library = loadLibrary();
    ASSERT_NE(library, nullptr);
    constexpr int kBlocks = 1500;
    constexpr int kInstances = 6;

    std::vector<float> referenceL, referenceR;
    {
        HostedPlugin alone(*library);
        runScript(alone, referenceL, referenceR, kBlocks);
    }

    std::vector<std::unique_ptr<HostedPlugin>> plugins;
    for (int k = 0; k < kInstances; ++k)
        plugins.push_back(std::make_unique<HostedPlugin>(*library));
    std::vector<std::vector<float>> left(kInstances), right(kInstances);
    std::vector<std::thread> threads;
    for (int k = 0; k < kInstances; ++k)
        threads.emplace_back([&, k] { runScript(*plugins[k], left[k], right[k], kBlocks); });
    for (std::thread& t : threads) t.join();

    // Each instance draws its own anti-denormal noise (about 3e-8), so the outputs agree to
    // far better than anything a shared state would leave.
    for (int k = 0; k < kInstances; ++k) {
        EXPECT_LT(largestDifference(left[k], referenceL), 1e-5f) << "instance " << k;
        EXPECT_LT(largestDifference(right[k], referenceR), 1e-5f) << "instance " << k;
    }
}

}  // namespace

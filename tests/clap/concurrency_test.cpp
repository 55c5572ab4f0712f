// SPDX-License-Identifier: MIT
// Proves that the CLAP library holds up under the threads a CLAP host really uses: one thread
// processes (with parameter and program events, a transport, and the panel's edits to send)
// while the main thread runs the panel in a private Xvfb on the host's timer and fd, clicks its
// switches, hides and shows it, reads values and texts, saves the state and answers the
// plug-in's callback requests with on_main_thread. Under the thread sanitizer (scripts/tsan) any
// data race fails the run; in every build the outputs stay finite, the values in range, and
// every event the plug-in pushes is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clap_fixture.h"
#include "tests/editor/panel_points.h"
#include "tests/editor/x11_screen.h"
#include "tests/editor/xvfb_server.h"

namespace veltrim::claptest {
namespace {

using claphost::ClapHost;
using claphost::Event;
using claphost::paramValue;
using claphost::StereoBlock;

constexpr std::uint32_t kBlock = 128;
// The least work each side does, however fast the other is done: overlap comes from doing the
// same things many times, never from timing.
constexpr int kMinimumRounds = 200;
constexpr int kMinimumBlocks = 2000;

TEST(ClapConcurrency, AudioThreadAgainstPanelStateAndTextsOnTheMainThread) {
    testing::XvfbServer server;
    ASSERT_TRUE(server.running()) << server.error();
    setenv("DISPLAY", server.display().c_str(), 1);
    testing::HostScreen screen(server.display());
    ASSERT_TRUE(screen.ok);
    const xcb_window_t parent = screen.makeParent();

    ClapHost host(clapLibrary());
    ASSERT_TRUE(host.valid());
    const auto* gui = host.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    const auto* params = host.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_TRUE(gui && params);
    ASSERT_TRUE(gui->create(host.instance(), CLAP_WINDOW_API_X11, false));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(host.instance(), &window));
    ASSERT_TRUE(host.activate(48000, 1, kBlock));

    std::atomic<bool> audioDone{false};
    std::atomic<int> mainRounds{0};
    std::string audioFailure;
    std::thread audio([&] {
        if (!host.startProcessing()) audioFailure = "start_processing refused";
        StereoBlock block(kBlock);
        for (int b = 0;
             audioFailure.empty() && (b < kMinimumBlocks || mainRounds.load() < kMinimumRounds);
             ++b) {
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                block.inL[i] = static_cast<float>(0.5 * std::sin(0.021 * (b * kBlock + i)));
                block.inR[i] = static_cast<float>(0.5 * std::sin(0.013 * (b * kBlock + i)));
            }
            std::vector<Event> events{paramValue(0, b % 6, (b % 17) / 16.0),
                                      paramValue(kBlock / 2, 7, b % 2)};
            if (b % 50 == 0) events.push_back(paramValue(kBlock - 1, kProgramId, b / 50 % 16));
            const clap_event_transport_t t = claphost::transportAt(120.0, b * 0.125);
            if (host.process(block, kBlock, events, &t) != CLAP_PROCESS_CONTINUE)
                audioFailure = "process refused a block";
            for (std::uint32_t i = 0; i < kBlock; ++i)
                if (!std::isfinite(block.outL[i]) || !std::isfinite(block.outR[i]))
                    audioFailure = "a non-finite output";
            for (const Event& e : host.out.events)
                if (e.id > 8 ||
                    (e.type == CLAP_EVENT_PARAM_VALUE && !(e.value >= 0.0 && e.value <= 1.0)))
                    audioFailure = "a malformed output event";
        }
        host.stopProcessing();
        audioDone.store(true);
    });

    // The main thread: the panel, the texts, the state and the callbacks, until the audio
    // thread is done and enough rounds ran.
    int round = 0;
    while (!audioDone.load() || round < kMinimumRounds) {
        host.runTimers();
        host.runFds();
        host.runCallback();
        if (round % 7 == 0) {
            screen.moveMouse(testing::kSpreadClickX, testing::kSwitchClickY);
            screen.button(1, true);
            screen.button(1, false);
        }
        if (round % 41 == 20) {
            gui->hide(host.instance());
            gui->show(host.instance());
        }
        for (clap_id id = 0; id <= kProgramId; ++id) {
            double value = -1;
            ASSERT_TRUE(params->get_value(host.instance(), id, &value));
            ASSERT_TRUE(id < 8 ? value >= 0.0 && value <= 1.0 : value >= 0.0 && value <= 15.0);
            char text[64];
            ASSERT_TRUE(params->value_to_text(host.instance(), id, value, text, sizeof text));
        }
        if (round % 10 == 0) {
            const auto chunk = host.saveState();
            ASSERT_TRUE(chunk);
            ASSERT_EQ(chunk->size(), 908u);
        }
        ++round;
        mainRounds.store(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.join();
    EXPECT_EQ(audioFailure, "");
    gui->destroy(host.instance());
    host.deactivate();
}

}  // namespace
}  // namespace veltrim::claptest

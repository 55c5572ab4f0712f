// SPDX-License-Identifier: MIT
// Proves the LV2 panel in a real host, jalv.gtk3 (Debian's), on a private Xvfb with a private
// dummy JACK server: jalv loads the built bundle, embeds our 610 by 130 window (our own X
// client's) in its plug-in socket, the screen shows program 0, and a click that jalv's window
// passes on reaches the panel. The pictures are saved in the build tree (artifacts/jalv-*.png).
// Skips only when jalv.gtk3 or jackd is not installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel_label.h"
#include "panel_points.h"
#include "x11_screen.h"
#include "xvfb_server.h"

namespace veltrim {
namespace {

using testing::HostScreen;
using testing::kLedY;
using testing::kLitRed;
using testing::kSpreadLedX;
using testing::kSyncLedX;
using testing::Shot;
using testing::XvfbServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPluginUri = "https://quellmar.audio/lv2/veltrim-flanger";
// Our window's name (WM_NAME), which the panel sets on the window it makes.
constexpr const char* kPanelName = "Quellmar Veltrim Flanger";
// jalv titles its main window with the plug-in's name.
constexpr const char* kJalvTitle = "Veltrim Flanger";
// Xvfb hands each client a range of resource ids; these bits tell clients apart.
constexpr std::uint32_t kClientMask = ~std::uint32_t{0x1fffff};

// A program on PATH, or nothing.
std::optional<std::string> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A program this test started, in a process group of its own, with its output in a log file
// and `input` on its standard input (which stays open while the object lives); ended (the whole
// group) when the object goes.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
          const fs::path& log, const std::string& input = {})
        : logPath(log) {
        int fds[2] = {-1, -1};
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid != 0) {
            // Both sides set the group, so that it exists whichever runs first.
            if (pid > 0) setpgid(pid, pid);
            close(fds[0]);
            stdinPipe = fds[1];
            if (pid > 0 && !input.empty() &&
                write(stdinPipe, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
                stop();
            return;
        }
        setpgid(0, 0);
        for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fds[0], 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ~Child() {
        stop();
        if (stdinPipe >= 0) close(stdinPipe);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // True while it runs; false once it has ended (its status is then kept).
    bool running() {
        if (pid <= 0) return false;
        if (waitpid(pid, &status, WNOHANG) == pid) pid = -1;
        return pid > 0;
    }
    std::string output() const {
        std::ifstream in(logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void stop() {
        if (!running()) return;
        for (const int sig : {SIGTERM, SIGKILL}) {
            kill(-pid, sig);
            for (int i = 0; i < 1000 && running(); ++i) std::this_thread::sleep_for(10ms);
            if (!running()) return;
        }
    }

  private:
    pid_t pid = -1;
    int status = 0;
    int stdinPipe = -1;
    fs::path logPath;
};

// A window and what the tree and its properties tell of it.
struct Found {
    xcb_window_t window = 0;
    xcb_window_t parent = 0;
    int width = 0, height = 0;
};

std::string windowName(xcb_connection_t* c, xcb_window_t w) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
    if (!reply) return {};
    std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return name;
}

// The first window under `top` (depth first) called `name`.
std::optional<Found> findNamed(HostScreen& screen, xcb_window_t top, const std::string& name) {
    for (const xcb_window_t child : screen.children(top)) {
        if (windowName(screen.conn, child) == name) {
            Found f{child, top};
            auto* g =
                xcb_get_geometry_reply(screen.conn, xcb_get_geometry(screen.conn, child), nullptr);
            if (g) {
                f.width = g->width;
                f.height = g->height;
                std::free(g);
            }
            return f;
        }
        if (auto below = findNamed(screen, child, name)) return below;
    }
    return std::nullopt;
}

// The top-level window (a child of the root) that holds `window`.
xcb_window_t topLevelOf(HostScreen& screen, xcb_window_t window) {
    xcb_window_t w = window;
    for (;;) {
        auto* tree = xcb_query_tree_reply(screen.conn, xcb_query_tree(screen.conn, w), nullptr);
        if (!tree) return 0;
        const xcb_window_t parent = tree->parent, root = tree->root;
        std::free(tree);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;  // x, y on the root
};

Geometry onRoot(HostScreen& screen, xcb_window_t w) {
    Geometry out;
    auto* g = xcb_get_geometry_reply(screen.conn, xcb_get_geometry(screen.conn, w), nullptr);
    if (!g) return out;
    out.width = g->width;
    out.height = g->height;
    auto* t = xcb_translate_coordinates_reply(
        screen.conn, xcb_translate_coordinates(screen.conn, w, g->root, 0, 0), nullptr);
    if (t) {
        out.x = t->dst_x;
        out.y = t->dst_y;
        std::free(t);
    }
    std::free(g);
    return out;
}

class PanelInJalv : public ::testing::Test {
  protected:
    void SetUp() override {
        jalv = onPath("jalv.gtk3");
        jackd = onPath("jackd");
        if (!jalv || !jackd)
            GTEST_SKIP() << "jalv.gtk3 or jackd is not installed (Debian packages jalv, jackd2)";
        ASSERT_TRUE(server.running()) << server.error();
        screen = std::make_unique<HostScreen>(server.display());
        ASSERT_TRUE(screen->ok);
        home = fs::path(VELTRIM_JALV_WORK) / ("run-" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        fs::create_directories(VELTRIM_JALV_ARTIFACTS);
        // A JACK server of our own, by a name no one else uses; no client may start another.
        const std::string jackName = "veltrim-jalv-" + std::to_string(getpid());
        environment = {
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_RUNTIME_DIR=" + home.string(),
            "DISPLAY=" + server.display(),
            "JACK_DEFAULT_SERVER=" + jackName,
            "JACK_NO_START_SERVER=1",
            "LV2_PATH=" + fs::path(VELTRIM_LV2_BUNDLE).parent_path().string() + ":/usr/lib/lv2",
            "LC_ALL=C"};
        jack =
            std::make_unique<Child>(std::vector<std::string>{*jackd, "--no-realtime", "-d", "dummy",
                                                             "-r", "48000", "-p", "256"},
                                    environment, home / "jackd.log");
        // jack_wait comes with jackd; it returns once the server takes clients.
        Child wait(
            {"jack_wait", "-n", "veltrim-wait-" + std::to_string(getpid()), "-w", "-t", "60"},
            environment, home / "jack_wait.log");
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (wait.running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(jack->running()) << "jackd ended:\n" << jack->output();
        ASSERT_NE(wait.output().find("server is available"), std::string::npos)
            << "the JACK server did not come up:\n"
            << wait.output() << jack->output();
    }
    void TearDown() override {
        transport.reset();
        host.reset();
        jack.reset();
        screen.reset();
        if (!HasFailure()) fs::remove_all(home);
    }

    // jalv with the bundle; it prints each change of the plug-in's outputs, line by line. JACK
    // names a client's socket by the client's name alone, whatever the server: two jalv of the
    // same name on two private servers take each other's socket, so the name is ours only.
    void startJalv() {
        host = std::make_unique<Child>(
            std::vector<std::string>{"stdbuf", "-oL", *jalv, "--print-controls", "--jack-name",
                                     "veltrim-test-" + std::to_string(getpid()),
                                     "--exact-jack-name", kPluginUri},
            environment, home / "jalv.log");
    }
    // Waits until jalv's output holds `text`.
    bool waitForOutput(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end && host->running()) {
            if (host->output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Waits for our window inside jalv's main window, while jalv runs. (jalv's plug-in socket
    // takes in the window that holds ours a moment after that window exists.)
    std::optional<Found> waitForPanel(std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && host->running()) {
            auto f = findNamed(*screen, screen->screen->root, kPanelName);
            if (f && windowName(screen->conn, topLevelOf(*screen, f->window)) == kJalvTitle)
                return f;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    // Pictures of `window` until one passes `test`, within a time-out; the last one taken.
    Shot waitForPicture(xcb_window_t window, int width, int height,
                        const std::function<bool(const Shot&)>& test) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        Shot s;
        while (std::chrono::steady_clock::now() < end) {
            s = screen->grab(window, width, height);
            if (!s.pixels.empty() && test(s)) break;
            std::this_thread::sleep_for(50ms);
        }
        return s;
    }

    XvfbServer server;
    std::unique_ptr<HostScreen> screen;
    std::optional<std::string> jalv, jackd;
    fs::path home;
    std::vector<std::string> environment;
    std::unique_ptr<Child> jack;
    std::unique_ptr<Child> host;
    std::unique_ptr<Child> transport;  // jack_transport, while it drives the transport
};

TEST_F(PanelInJalv, EmbedsThePanelShowsProgramZeroAndPassesClicksOn) {
    startJalv();
    const std::optional<Found> panel = waitForPanel();
    ASSERT_TRUE(panel) << "no window '" << kPanelName << "' appeared; jalv said:\n"
                       << host->output();
    EXPECT_EQ(panel->width, 610);
    EXPECT_EQ(panel->height, 130);
    // jalv's plug-in socket holds it, in a window of jalv's own connection as large as the
    // panel. GTK sizes the socket to the panel a moment after it takes the panel in (on a busy
    // machine, after several main-loop turns), so the socket is given time to settle.
    Geometry socket = onRoot(*screen, panel->parent);
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         (socket.width != 610 || socket.height != 130) && std::chrono::steady_clock::now() < end;
         socket = onRoot(*screen, panel->parent))
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(socket.width, 610);
    EXPECT_EQ(socket.height, 130);
    EXPECT_NE(panel->window & kClientMask, panel->parent & kClientMask)
        << "the panel's window is not of the panel's own connection";
    const xcb_window_t top = topLevelOf(*screen, panel->window);
    ASSERT_NE(top, 0u);
    EXPECT_EQ(top & kClientMask, panel->parent & kClientMask);
    EXPECT_EQ(windowName(screen->conn, top), kJalvTitle);

    // Program 0, the defaults: both switches on.
    const auto bothLit = [](const Shot& s) {
        return s.at(kSpreadLedX, kLedY) == kLitRed && s.at(kSyncLedX, kLedY) == kLitRed;
    };
    const Shot first = waitForPicture(panel->window, 610, 130, bothLit);
    ASSERT_FALSE(first.pixels.empty());
    EXPECT_TRUE(bothLit(first));
    const fs::path artifacts(VELTRIM_JALV_ARTIFACTS);
    testing::savePng(first, (artifacts / "jalv-panel.png").string());
    const Geometry window = onRoot(*screen, top);
    testing::savePng(screen->grab(top, window.width, window.height),
                     (artifacts / "jalv-window.png").string());
    std::cout << "  screenshots: " << (artifacts / "jalv-panel.png").string() << ", "
              << (artifacts / "jalv-window.png").string() << "\n";

    // A click on Spread, where jalv's window shows it, turns its LED off.
    const Geometry where = onRoot(*screen, panel->window);
    screen->moveMouse(where.x + testing::kSpreadClickX, where.y + testing::kSwitchClickY);
    screen->button(1, true);
    screen->button(1, false);
    const Shot clicked = waitForPicture(
        panel->window, 610, 130, [](const Shot& s) { return s.at(kSpreadLedX, kLedY) != kLitRed; });
    EXPECT_NE(clicked.at(kSpreadLedX, kLedY), kLitRed);
    EXPECT_EQ(clicked.at(kSyncLedX, kLedY), kLitRed);
    EXPECT_TRUE(host->running()) << host->output();
}

TEST_F(PanelInJalv, TheSyncRateOfJacksTempoReachesTheRateLabel) {
    startJalv();
    const std::optional<Found> panel = waitForPanel();
    ASSERT_TRUE(panel) << "no window '" << kPanelName << "' appeared; jalv said:\n"
                       << host->output();
    // A timebase master (at 120 bpm) is what makes jalv pass a tempo to the plug-in. Program 0
    // syncs its sweep at Rate 0.6: half a cycle per beat, a sync rate of 64.
    transport = std::make_unique<Child>(std::vector<std::string>{"jack_transport"}, environment,
                                        home / "jack_transport.log", "master\nplay\n");
    ASSERT_TRUE(waitForOutput("sync_note = 64")) << host->output();
    // jalv hands the panel the output port's value as it prints it; a press on Rate's pointer
    // then shows the label without moving the knob.
    std::this_thread::sleep_for(200ms);
    const Geometry where = onRoot(*screen, panel->window);
    screen->moveMouse(where.x + testing::kKnobLeft[1] + 26, where.y + testing::kKnobTop + 9);
    screen->button(1, true);
    const testing::ExpectedLabel expected("1/2");
    const Shot held =
        waitForPicture(panel->window, 610, 130, [&](const Shot& s) { return expected.shownIn(s); });
    screen->button(1, false);
    ASSERT_FALSE(held.pixels.empty());
    testing::savePng(held, (fs::path(VELTRIM_JALV_ARTIFACTS) / "jalv-rate-synced.png").string());
    EXPECT_TRUE(expected.shownIn(held)) << "the Rate label does not show 1/2";
    EXPECT_FALSE(testing::ExpectedLabel("0/4").shownIn(held));
}

}  // namespace
}  // namespace veltrim

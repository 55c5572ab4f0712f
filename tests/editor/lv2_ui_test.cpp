// SPDX-License-Identifier: MIT
// Proves the LV2 edition's panel as an LV2 host meets it: the built UI library is loaded with
// dlopen and instantiated through lv2ui_descriptor inside a parent window of a private Xvfb,
// with the host's features (ui:parent, ui:resize, ui:touch, urid:map) and a write function that
// record every call, idled through ui:idleInterface and driven with the XTest mouse. It checks
// the window, the refusals, that port events move the panel without writing back (and which
// ones it ignores), that the refresh and the press repetition run off the idle calls, that
// edits go out to the right port bracketed by touch (and without touch where the host offers
// none), that the sync_note output reaches the Rate label on screen, that cleanup removes the
// window and ends an open gesture, that two instances share nothing, and that idle asks the
// host to close the UI once the window is gone. And its scale: the host's ui:scaleFactor option
// sizes the window and what the host is told (none gives 1x, as does the display's Xft.dpi, which
// an LV2 host's own factor replaces), VELTRIM_UI_SCALE overrides it, and the switches and knobs
// answer in the panel's pixels at 2x: the picture at 2x is the 1x one drawn finer, and the same
// clicks and drags write the same values at 1x, 1.5x and 2x.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "idle_calls.h"
#include "panel_compare.h"
#include "panel_label.h"
#include "panel_points.h"
#include "x11_screen.h"
#include "xvfb_server.h"

namespace veltrim {
namespace {

using testing::ExpectedLabel;
using testing::HostScreen;
using testing::kKnobLeft;
using testing::kKnobTop;
using testing::kLedY;
using testing::kLitRed;
using testing::kSpreadLedX;
using testing::kSyncLedX;
using testing::kTooltip;
using testing::openDescriptors;
using testing::Shot;
using testing::XvfbServer;
using namespace std::chrono_literals;

// Written out rather than taken from the library's headers: sessions and presets are saved
// against these, so a change must fail here.
constexpr const char* kPluginUri = "https://quellmar.audio/lv2/veltrim-flanger";
constexpr const char* kUiUri = "https://quellmar.audio/lv2/veltrim-flanger#ui";
constexpr std::uint32_t kFirstControlPort = 4;  // Delay; the eight controls follow in order
constexpr std::uint32_t kDepthPort = 6, kSpreadPort = 10, kSyncPort = 11;
constexpr std::uint32_t kAtomPort = 12, kSyncNotePort = 13;

// What the UI called on its host, in order.
struct Call {
    enum Kind { Write, Touch } kind;
    std::uint32_t port;
    std::uint32_t size = 0;    // Write
    std::uint32_t format = 0;  // Write
    float value = 0.0f;        // Write, when size is that of a float
    bool grabbed = false;      // Touch
};

std::string describe(const std::vector<Call>& calls) {
    std::string s;
    for (const Call& c : calls) {
        if (c.kind == Call::Touch) {
            s += "touch(" + std::to_string(c.port) + (c.grabbed ? ", on) " : ", off) ");
        } else {
            s += "write(" + std::to_string(c.port) + ", " + std::to_string(c.size) + ", " +
                 std::to_string(c.format) + ", " + std::to_string(c.value) + ") ";
        }
    }
    return s;
}

// The host's side of the features and the write function.
struct FakeHost {
    std::vector<Call> calls;
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::string> uris;  // urid:map's table, id = position + 1

    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t format, const void* buffer) {
        Call call{Call::Write, port, size, format};
        if (size == sizeof(float) && buffer) std::memcpy(&call.value, buffer, sizeof(float));
        static_cast<FakeHost*>(controller)->calls.push_back(call);
    }
    static void touch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
        Call call{Call::Touch, port};
        call.grabbed = grabbed;
        static_cast<FakeHost*>(handle)->calls.push_back(call);
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height) {
        static_cast<FakeHost*>(handle)->resizes.emplace_back(width, height);
        return 0;
    }
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<FakeHost*>(handle)->uris;
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }

    std::vector<Call> writes() const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == Call::Write) out.push_back(c);
        return out;
    }
    bool hasTouchOff() const {
        for (const Call& c : calls)
            if (c.kind == Call::Touch && !c.grabbed) return true;
        return false;
    }
};

// Which features the host offers.
struct Offer {
    bool parent = true;
    bool resize = true;
    bool touch = true;
    bool map = true;
    float scale = 0.0f;  // ui:scaleFactor among the options; 0 for no options
};

// A feature list as a host builds it; it must outlive the instance.
class Features {
  public:
    Features(FakeHost& host, Offer offer, std::uintptr_t parentWindow)
        : resize{&host, FakeHost::resize},
          touch{&host, FakeHost::touch},
          map{&host, FakeHost::map} {
        if (offer.map) add(LV2_URID__map, &map);
        if (offer.parent) add(LV2_UI__parent, reinterpret_cast<void*>(parentWindow));
        if (offer.resize) add(LV2_UI__resize, &resize);
        if (offer.touch) add(LV2_UI__touch, &touch);
        if (offer.scale > 0.0f) {
            scale = offer.scale;
            // Another option first, as hosts send several.
            options[0] = {LV2_OPTIONS_INSTANCE,
                          0,
                          FakeHost::map(&host, LV2_UI__updateRate),
                          sizeof(float),
                          FakeHost::map(&host, LV2_ATOM__Float),
                          &rate};
            options[1] = {LV2_OPTIONS_INSTANCE,
                          0,
                          FakeHost::map(&host, LV2_UI__scaleFactor),
                          sizeof(float),
                          FakeHost::map(&host, LV2_ATOM__Float),
                          &scale};
            add(LV2_OPTIONS__options, options);
        }
        list.push_back(nullptr);
    }
    Features(const Features&) = delete;
    Features& operator=(const Features&) = delete;
    const LV2_Feature* const* get() const { return list.data(); }

  private:
    void add(const char* uri, void* data) {
        entries.push_back(std::make_unique<LV2_Feature>(LV2_Feature{uri, data}));
        list.push_back(entries.back().get());
    }

    LV2UI_Resize resize;
    LV2UI_Touch touch;
    LV2_URID_Map map;
    float scale = 0.0f, rate = 30.0f;
    LV2_Options_Option options[3]{};  // the last one all zero: the end
    std::vector<std::unique_ptr<LV2_Feature>> entries;
    std::vector<const LV2_Feature*> list;
};

// The UI library, loaded as a host loads it.
class UiLibrary {
  public:
    UiLibrary() {
        handle = dlopen(VELTRIM_LV2_UI_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            problem = dlerror();
            return;
        }
        entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(handle, "lv2ui_descriptor"));
        if (!entry) problem = "no lv2ui_descriptor";
    }
    ~UiLibrary() {
        if (handle) dlclose(handle);
    }
    UiLibrary(const UiLibrary&) = delete;
    UiLibrary& operator=(const UiLibrary&) = delete;

    const LV2UI_Descriptor* descriptor(std::uint32_t index) const {
        return entry ? entry(index) : nullptr;
    }
    const std::string& error() const { return problem; }

  private:
    void* handle = nullptr;
    LV2UI_DescriptorFunction entry = nullptr;
    std::string problem;
};

// One instance of the UI; cleanup when it goes, unless already cleaned up.
class UiInstance {
  public:
    UiInstance(const LV2UI_Descriptor& descriptor, FakeHost& host, const Features& features,
               const char* pluginUri = kPluginUri)
        : descriptor(descriptor) {
        handle = descriptor.instantiate(&descriptor, pluginUri, "/nonexistent/bundle/",
                                        FakeHost::write, &host, &widget, features.get());
        if (handle) {
            const auto* interface = static_cast<const LV2UI_Idle_Interface*>(
                descriptor.extension_data(LV2_UI__idleInterface));
            if (interface) idleFunction = interface->idle;
        }
    }
    ~UiInstance() { cleanup(); }
    UiInstance(const UiInstance&) = delete;
    UiInstance& operator=(const UiInstance&) = delete;

    bool valid() const { return handle && idleFunction; }
    int idle() { return idleFunction(handle); }
    void portEvent(std::uint32_t port, float value) { portEvent(port, sizeof value, 0, &value); }
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer) {
        descriptor.port_event(handle, port, size, format, buffer);
    }
    void cleanup() {
        if (handle) descriptor.cleanup(handle);
        handle = nullptr;
    }

    LV2UI_Handle handle = nullptr;
    // Set to a value no window has, so that an answer shows.
    LV2UI_Widget widget = reinterpret_cast<LV2UI_Widget>(~std::uintptr_t{0});

  private:
    const LV2UI_Descriptor& descriptor;
    int (*idleFunction)(LV2UI_Handle) = nullptr;
};

class Lv2PanelOnX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new XvfbServer(2048, 1024);  // room for the panel at 3x
        if (server->running()) setenv("DISPLAY", server->display().c_str(), 1);
        // The labels follow the user's decimal separator, which the library reads when loaded.
        setenv("LC_ALL", "C", 1);
        library = new UiLibrary;
    }
    static void TearDownTestSuite() {
        delete library;
        library = nullptr;
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error();
        ASSERT_TRUE(library->descriptor(0)) << library->error();
        screen = std::make_unique<HostScreen>(server->display());
        ASSERT_TRUE(screen->ok);
        parent = screen->makeParent();
    }
    void TearDown() override {
        ui.reset();
        features.reset();
        screen.reset();
    }

    const LV2UI_Descriptor& descriptor() const { return *library->descriptor(0); }

    // Instantiates the UI in `parent` with what `offer` names; true when it answered one.
    bool instantiate(Offer offer = {}, const char* pluginUri = kPluginUri) {
        return instantiateIn(parent, offer, pluginUri);
    }
    bool instantiateIn(xcb_window_t window, Offer offer = {}, const char* pluginUri = kPluginUri) {
        ui.reset();
        features = std::make_unique<Features>(host, offer, window);
        ui = std::make_unique<UiInstance>(descriptor(), host, *features, pluginUri);
        return ui->valid();
    }
    // Instantiates and waits for the first picture (program 0 has both switches on).
    void open(Offer offer = {}) {
        ASSERT_TRUE(instantiate(offer));
        ASSERT_TRUE(waitForLed(kSpreadLedX, true));
        ASSERT_TRUE(waitForLed(kSyncLedX, true));
    }

    // The host's idle calls, until `done` or a generous time-out; each answers 0.
    bool idleUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return testing::idleUntil([&] { return ui->idle(); }, done, limit);
    }
    // Idle calls for at least `span`: longer than the refresh period means one refresh happened.
    void idleFor(std::chrono::milliseconds span) {
        testing::idleFor([&] { return ui->idle(); }, span);
        EXPECT_EQ(ui->idle(), 0);
    }
    // Idle calls until one answers non-zero (the host is to close the UI), within a time-out.
    bool idleAsksToClose() {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (ui->idle() != 0) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    bool screenShows(const std::function<bool(const Shot&)>& test) {
        return idleUntil([&] {
            const Shot s = screen->grab(parent);
            return !s.pixels.empty() && test(s);
        });
    }
    bool waitForLed(int x, bool lit) {
        return screenShows([=](const Shot& s) { return (s.at(x, kLedY) == kLitRed) == lit; });
    }
    bool waitForCalls(std::size_t count) {
        return idleUntil([&] { return host.calls.size() >= count; });
    }
    bool waitForTouchOff() {
        return idleUntil([&] { return host.hasTouchOff(); });
    }
    bool waitForWrites(std::size_t count) {
        return idleUntil([&] { return host.writes().size() >= count; });
    }
    // A pointer shows at (x, y): the light dot's middle, much brighter than the knob top.
    static bool pointerAt(const Shot& s, int x, int y) { return s.grey(x, y) >= 150; }

    void click(int x, int y) {
        screen->moveMouse(x, y);
        screen->button(1, true);
        screen->button(1, false);
    }

    static XvfbServer* server;
    static UiLibrary* library;
    std::unique_ptr<HostScreen> screen;
    xcb_window_t parent = 0;
    FakeHost host;
    std::unique_ptr<Features> features;
    std::unique_ptr<UiInstance> ui;
};

XvfbServer* Lv2PanelOnX11::server = nullptr;
UiLibrary* Lv2PanelOnX11::library = nullptr;

TEST_F(Lv2PanelOnX11, DescriptorNamesTheUiAndItsIdleInterface) {
    const LV2UI_Descriptor& d = descriptor();
    EXPECT_STREQ(d.URI, kUiUri);
    EXPECT_EQ(library->descriptor(1), nullptr);
    EXPECT_EQ(library->descriptor(~0u), nullptr);
    ASSERT_TRUE(d.instantiate && d.cleanup && d.port_event && d.extension_data);
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(d.extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    EXPECT_NE(idle->idle, nullptr);
    EXPECT_EQ(d.extension_data(LV2_UI__showInterface), nullptr);
    EXPECT_EQ(d.extension_data("urn:example:unknown"), nullptr);
}

TEST_F(Lv2PanelOnX11, InstantiateAnswersItsChildOfTheParentAndCleanupRemovesIt) {
    ASSERT_TRUE(instantiate());
    const auto kids = screen->children(parent);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ui->widget), kids[0]);
    xcb_connection_t* c = screen->conn;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[0]), nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);
    EXPECT_EQ(g->width, 610);
    EXPECT_EQ(g->height, 130);
    EXPECT_EQ(g->border_width, 0);
    std::free(g);
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[0]), nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(a);
    // The host is told the panel's size once.
    const std::vector<std::pair<int, int>> sizes{{610, 130}};
    EXPECT_EQ(host.resizes, sizes);
    // Idle answers 0 while the window lives, and the first picture shows program 0.
    EXPECT_TRUE(waitForLed(kSpreadLedX, true));
    EXPECT_EQ(ui->idle(), 0);
    EXPECT_TRUE(host.calls.empty()) << describe(host.calls);

    ui->cleanup();
    EXPECT_TRUE(screen->children(parent).empty());
    EXPECT_TRUE(host.calls.empty()) << describe(host.calls);
}

TEST_F(Lv2PanelOnX11, RefusalsAnswerNullAndLeaveNothing) {
    xcb_connection_t* c = screen->conn;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->screen->root_depth, pixmap, parent, 8, 8);
    screen->sync();
    struct Case {
        const char* what;
        Offer offer;
        const char* pluginUri;
        std::uintptr_t window;  // ui:parent's value; 0 means the test's parent
    };
    const Offer noParent{false, true, true, true};
    const Case cases[] = {
        {"no ui:parent", noParent, kPluginUri, 0},
        {"no ui:parent and nothing else", {false, false, false, false}, kPluginUri, 0},
        {"another plug-in", {}, "https://quellmar.audio/lv2/another-plugin", 0},
        {"the plug-in URI as a prefix", {}, "https://quellmar.audio/lv2/veltrim-flanger2", 0},
        {"no plug-in URI", {}, nullptr, 0},
        {"a parent that is a pixmap", {}, kPluginUri, pixmap},
        {"a parent that does not exist", {}, kPluginUri, 0x1fffffff},
    };
    const int descriptors = openDescriptors();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ui.reset();
        features = std::make_unique<Features>(host, k.offer, k.window ? k.window : parent);
        ui = std::make_unique<UiInstance>(descriptor(), host, *features, k.pluginUri);
        EXPECT_EQ(ui->handle, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ui->widget), ~std::uintptr_t{0});
        EXPECT_TRUE(screen->children(parent).empty());
    }
    // A host without a feature list at all.
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(descriptor().instantiate(&descriptor(), kPluginUri, "/", FakeHost::write, &host,
                                       &widget, nullptr),
              nullptr);
    ui.reset();
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(host.calls.empty()) << describe(host.calls);
    EXPECT_TRUE(host.resizes.empty());
    // The refusals counted nothing: the next instance opens as usual.
    open();
}

TEST_F(Lv2PanelOnX11, PortEventsMoveThePanelWithoutWritingBack) {
    open();
    // Program 0's Depth points straight up.
    ASSERT_TRUE(screenShows([](const Shot& s) { return pointerAt(s, 222, 59); }));
    struct Case {
        const char* what;
        std::uint32_t port;
        float value;
        std::function<bool(const Shot&)> shows;
    };
    const Case cases[] = {
        {"Depth 0.25", kDepthPort, 0.25f,
         [](const Shot& s) { return pointerAt(s, 202 + 7, 52 + 17) && !pointerAt(s, 222, 59); }},
        {"Delay 0.1", kFirstControlPort, 0.1f,
         [](const Shot& s) { return pointerAt(s, 31 + 9, 52 + 26); }},
        {"Spread off", kSpreadPort, 0.0f,
         [](const Shot& s) { return s.at(kSpreadLedX, kLedY) != kLitRed; }},
        {"Sync. off", kSyncPort, 0.0f,
         [](const Shot& s) { return s.at(kSyncLedX, kLedY) != kLitRed; }},
        {"Spread on again", kSpreadPort, 1.0f,
         [](const Shot& s) { return s.at(kSpreadLedX, kLedY) == kLitRed; }},
        // Above the range, as a careless host may send: the control's end.
        {"Depth 5", kDepthPort, 5.0f,
         [](const Shot& s) { return pointerAt(s, 202 + 26, 52 + 31); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ui->portEvent(k.port, k.value);
        EXPECT_TRUE(screenShows(k.shows));
    }
    idleFor(250ms);
    EXPECT_TRUE(host.calls.empty()) << describe(host.calls);
}

TEST_F(Lv2PanelOnX11, PortEventsThatAreNotAControlValueAreIgnored) {
    open();
    idleFor(250ms);
    const Shot before = screen->grab(parent);
    ASSERT_FALSE(before.pixels.empty());
    alignas(8) unsigned char buffer[16] = {};
    const float quarter = 0.25f;
    std::memcpy(buffer, &quarter, sizeof quarter);
    struct Case {
        const char* what;
        std::uint32_t port, size, format;
        const void* data;
    };
    const Case cases[] = {
        {"the first index after the ports", kSyncNotePort + 1, 4, 0, buffer},
        {"a large index", 1000, 4, 0, buffer},
        {"the largest index", ~0u, 4, 0, buffer},
        {"an audio input", 0, 4, 0, buffer},
        {"an audio output", 3, 4, 0, buffer},
        {"the atom input", kAtomPort, 4, 0, buffer},
        {"a double's size", kDepthPort, 8, 0, buffer},
        {"no size", kDepthPort, 0, 0, buffer},
        {"half a float", kDepthPort, 2, 0, buffer},
        {"another format", kDepthPort, 4, 1, buffer},
        {"an atom format", kDepthPort, 4, 7, buffer},
        {"no buffer", kDepthPort, 4, 0, nullptr},
        {"a switch with a double's size", kSpreadPort, 8, 0, buffer},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ui->portEvent(k.port, k.size, k.format, k.data);
        EXPECT_EQ(ui->idle(), 0);
    }
    idleFor(250ms);  // more than two refreshes
    const Shot after = screen->grab(parent);
    EXPECT_TRUE(after.pixels == before.pixels) << "an ignored port event changed the panel";
    EXPECT_TRUE(host.calls.empty()) << describe(host.calls);
    // The same value as a proper event does show: the probe could have seen it.
    ui->portEvent(kDepthPort, quarter);
    EXPECT_TRUE(screenShows([](const Shot& s) { return pointerAt(s, 202 + 7, 52 + 17); }));
}

// What a gesture on one port sent, checked against the touch bracket the host asked for.
void expectOneGesture(const FakeHost& host, std::uint32_t port, bool touchOffered,
                      const std::vector<float>& firstAndLast) {
    const std::vector<Call>& calls = host.calls;
    ASSERT_FALSE(calls.empty());
    std::size_t first = 0, last = calls.size();
    if (touchOffered) {
        ASSERT_GE(calls.size(), 3u) << describe(calls);
        EXPECT_EQ(calls.front().kind, Call::Touch) << describe(calls);
        EXPECT_EQ(calls.front().port, port);
        EXPECT_TRUE(calls.front().grabbed);
        EXPECT_EQ(calls.back().kind, Call::Touch) << describe(calls);
        EXPECT_EQ(calls.back().port, port);
        EXPECT_FALSE(calls.back().grabbed);
        first = 1;
        last = calls.size() - 1;
    }
    ASSERT_LT(first, last) << describe(calls);
    for (std::size_t i = first; i < last; ++i) {
        EXPECT_EQ(calls[i].kind, Call::Write) << describe(calls);
        EXPECT_EQ(calls[i].port, port) << describe(calls);
        EXPECT_EQ(calls[i].size, sizeof(float));
        EXPECT_EQ(calls[i].format, 0u);
    }
    EXPECT_EQ(calls[first].value, firstAndLast.front()) << describe(calls);
    EXPECT_EQ(calls[last - 1].value, firstAndLast.back()) << describe(calls);
}

TEST_F(Lv2PanelOnX11, RefreshAndPressRepetitionRunOffTheHostsIdleCalls) {
    open();
    idleFor(150ms);
    // Without idle calls a port event shows nothing, however long the host waits.
    const Shot before = screen->grab(parent);
    ui->portEvent(kDepthPort, 0.25f);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(screen->grab(parent).pixels == before.pixels);
    EXPECT_TRUE(screenShows([](const Shot& s) { return pointerAt(s, 202 + 7, 52 + 17); }));

    // A press in the gap below Delay sends Max twice, then again every 250 ms of idle calls.
    screen->moveMouse(51, 87);
    screen->button(1, true);
    ASSERT_TRUE(waitForWrites(2));
    const std::size_t pressed = host.writes().size();
    std::this_thread::sleep_for(600ms);  // no idle calls: no repetition
    EXPECT_EQ(host.writes().size(), pressed);
    ASSERT_TRUE(waitForWrites(pressed + 2)) << describe(host.calls);
    screen->button(1, false);
    ASSERT_TRUE(waitForTouchOff()) << describe(host.calls);
    const std::size_t released = host.writes().size();
    idleFor(600ms);
    EXPECT_EQ(host.writes().size(), released);
    expectOneGesture(host, kFirstControlPort, true, {1.0f, 1.0f});
}

TEST_F(Lv2PanelOnX11, EachKnobWritesToItsOwnPortBracketedByTouch) {
    // A press at the top of a knob's scale jumps to its middle: 0.5, Feedback's too.
    for (int tag = 0; tag < 6; ++tag) {
        SCOPED_TRACE("knob " + std::to_string(tag));
        host.calls.clear();
        open();
        screen->moveMouse(kKnobLeft[tag] + 20, kKnobTop + 1);
        screen->button(1, true);
        ASSERT_TRUE(waitForWrites(1));
        screen->button(1, false);
        ASSERT_TRUE(waitForTouchOff()) << describe(host.calls);
        expectOneGesture(host, kFirstControlPort + static_cast<std::uint32_t>(tag), true,
                         {0.5f, 0.5f});
    }
}

TEST_F(Lv2PanelOnX11, DragWritesWhatTheMouseSetsInOneGestureWithOrWithoutTouch) {
    for (const bool touch : {true, false}) {
        SCOPED_TRACE(touch ? "touch offered" : "no touch");
        host.calls.clear();
        Offer offer;
        offer.touch = touch;
        open(offer);
        // On Delay's pointer at program 0 (Position 80, pointing right), then up, then left.
        screen->moveMouse(31 + 33, 72);
        screen->button(1, true);
        ASSERT_TRUE(waitForWrites(1));
        screen->moveMouse(51, 53);  // the top: 50
        ASSERT_TRUE(waitForWrites(2));
        screen->moveMouse(31 + 1, 72);  // left of the centre: 20
        ASSERT_TRUE(waitForWrites(3));
        screen->button(1, false);
        if (touch) {
            ASSERT_TRUE(waitForTouchOff()) << describe(host.calls);
        }
        idleFor(150ms);
        expectOneGesture(host, kFirstControlPort, touch, {0.8f, 0.2f});
        const std::vector<Call> writes = host.writes();
        ASSERT_EQ(writes.size(), 3u) << describe(host.calls);
        EXPECT_EQ(writes[1].value, 0.5f);
    }
}

TEST_F(Lv2PanelOnX11, SwitchClicksWriteZeroThenOneBracketedByTouch) {
    struct Case {
        const char* what;
        int x;
        std::uint32_t port;
        int ledX;
    };
    const Case cases[] = {{"Spread", testing::kSpreadClickX, kSpreadPort, kSpreadLedX},
                          {"Sync.", testing::kSyncClickX, kSyncPort, kSyncLedX}};
    open();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const float value : {0.0f, 1.0f}) {
            host.calls.clear();
            click(k.x, testing::kSwitchClickY);
            ASSERT_TRUE(waitForTouchOff()) << describe(host.calls);
            ASSERT_EQ(host.calls.size(), 3u) << describe(host.calls);
            expectOneGesture(host, k.port, true, {value});
            EXPECT_TRUE(waitForLed(k.ledX, value == 1.0f));
        }
    }
}

TEST_F(Lv2PanelOnX11, SyncNoteOutputReachesTheRateLabel) {
    struct Case {
        float syncNote;  // the sync_note port's value
        float sync;      // the Sync. port's value
        const char* text;
    };
    // Held at the top of its scale, Rate is 0.5: 1/4 in sync mode, 0.707 Hz free.
    const Case cases[] = {
        {32.0f, 1.0f, "1/4"},
        {256.0f, 1.0f, "8/4"},
        {2.0f, 1.0f, "1/64"},
        {32.0f, 0.0f, "0.707 Hz"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        open();
        ui->portEvent(kSyncPort, k.sync);
        ui->portEvent(kSyncNotePort, k.syncNote);
        idleFor(150ms);
        screen->moveMouse(kKnobLeft[1] + 20, kKnobTop + 1);
        screen->button(1, true);
        const ExpectedLabel expected(k.text);
        const bool shown = screenShows([&](const Shot& s) { return expected.shownIn(s); });
        const Shot held = screen->grab(parent);
        screen->button(1, false);
        EXPECT_TRUE(shown);
        // The probe tells texts apart.
        EXPECT_FALSE(ExpectedLabel("0/4").shownIn(held));
        if (k.syncNote == 32.0f && k.sync == 1.0f)
            testing::savePng(held, std::string(VELTRIM_EDITOR_PICTURES) + "/lv2-rate-synced.png");
        ASSERT_TRUE(waitForTouchOff());
    }
}

TEST_F(Lv2PanelOnX11, TwoInstancesShareNothing) {
    // Two plug-ins in one host, each with its panel open: port events and edits stay with their
    // own instance.
    open();
    const xcb_window_t otherParent = screen->makeParent(700, 200, 0, 300);
    FakeHost otherHost;
    const Features otherFeatures(otherHost, {}, otherParent);
    UiInstance other(descriptor(), otherHost, otherFeatures);
    ASSERT_TRUE(other.valid());
    ASSERT_EQ(screen->children(otherParent).size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(other.widget), screen->children(otherParent)[0]);
    const auto spreadLit = [&](xcb_window_t window) {
        const Shot s = screen->grab(window);
        return !s.pixels.empty() && s.at(kSpreadLedX, kLedY) == kLitRed;
    };
    const auto both = [&](const std::function<bool()>& done) {
        return idleUntil([&] {
            EXPECT_EQ(other.idle(), 0);
            return done();
        });
    };
    ASSERT_TRUE(both([&] { return spreadLit(parent) && spreadLit(otherParent); }));

    other.portEvent(kSpreadPort, 0.0f);
    ASSERT_TRUE(both([&] { return !spreadLit(otherParent); }));
    EXPECT_TRUE(spreadLit(parent));

    click(testing::kSpreadClickX, 300 + testing::kSwitchClickY);  // the other panel's Spread
    ASSERT_TRUE(both([&] { return otherHost.hasTouchOff(); }));
    ASSERT_EQ(otherHost.writes().size(), 1u) << describe(otherHost.calls);
    EXPECT_EQ(otherHost.writes()[0].port, kSpreadPort);
    EXPECT_EQ(otherHost.writes()[0].value, 1.0f);
    EXPECT_TRUE(host.calls.empty()) << describe(host.calls);
    EXPECT_TRUE(spreadLit(parent));
    other.cleanup();
    EXPECT_TRUE(screen->children(otherParent).empty());
    EXPECT_EQ(screen->children(parent).size(), 1u);
    EXPECT_EQ(ui->idle(), 0);
}

TEST_F(Lv2PanelOnX11, CleanupDuringADragEndsItsGesture) {
    open();
    screen->moveMouse(31 + 33, 72);  // Delay's pointer
    screen->button(1, true);
    ASSERT_TRUE(waitForWrites(1));
    ui->cleanup();
    // The host's touch bracket closes although the mouse never let go.
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().kind, Call::Touch) << describe(host.calls);
    EXPECT_EQ(host.calls.back().port, kFirstControlPort);
    EXPECT_FALSE(host.calls.back().grabbed);
    EXPECT_TRUE(screen->children(parent).empty());
    screen->button(1, false);
}

TEST_F(Lv2PanelOnX11, IdleAsksTheHostToCloseOnceTheWindowIsGone) {
    // The host destroys its window, and ours with it.
    open();
    xcb_destroy_window(screen->conn, parent);
    screen->sync();
    EXPECT_TRUE(idleAsksToClose());
    EXPECT_NE(ui->idle(), 0);
    ui->portEvent(kDepthPort, 0.3f);
    ui->cleanup();

    // The X server goes away.
    XvfbServer doomed;
    ASSERT_TRUE(doomed.running()) << doomed.error();
    auto doomedScreen = std::make_unique<HostScreen>(doomed.display());
    ASSERT_TRUE(doomedScreen->ok);
    const xcb_window_t doomedParent = doomedScreen->makeParent();
    setenv("DISPLAY", doomed.display().c_str(), 1);
    const bool made = instantiateIn(doomedParent);
    setenv("DISPLAY", server->display().c_str(), 1);
    ASSERT_TRUE(made);
    idleFor(50ms);
    doomed.stop();
    EXPECT_TRUE(idleAsksToClose());
    ui->portEvent(kDepthPort, 0.3f);
    ui->cleanup();
    doomedScreen.reset();
    // The UI opens again on a live server.
    parent = screen->makeParent();
    open();
}

// The panel's size on screen, from the one child of the parent.
std::pair<int, int> childSize(HostScreen& screen, xcb_window_t parent) {
    const auto kids = screen.children(parent);
    if (kids.size() != 1) return {0, 0};
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(screen.conn, xcb_get_geometry(screen.conn, kids[0]), nullptr);
    if (!g) return {0, 0};
    const std::pair<int, int> size{g->width, g->height};
    std::free(g);
    return size;
}

TEST_F(Lv2PanelOnX11, ScaleFactorOptionSizesThePanelAndWhatTheHostIsTold) {
    struct Case {
        const char* what;
        Offer offer;
        const char* resources;  // the display's resource database
        const char* override;   // VELTRIM_UI_SCALE, or unset
        int width, height;
    };
    Offer noMap{};
    noMap.map = false;
    noMap.scale = 2.0f;
    const auto scaled = [](float scale) {
        Offer offer{};
        offer.scale = scale;
        return offer;
    };
    const Case cases[] = {
        {"no option", {}, "", nullptr, 610, 130},
        {"1", scaled(1.0f), "", nullptr, 610, 130},
        {"1.5", scaled(1.5f), "", nullptr, 915, 195},
        {"2", scaled(2.0f), "", nullptr, 1220, 260},
        {"4, limited to 3", scaled(4.0f), "", nullptr, 1830, 390},
        {"0.5, limited to 1", scaled(0.5f), "", nullptr, 610, 130},
        {"2 but no urid:map to name it", noMap, "", nullptr, 610, 130},
        {"none, Xft.dpi 192: not for LV2", {}, "Xft.dpi:\t192\n", nullptr, 610, 130},
        {"2, overridden", scaled(2.0f), "", "1.5", 915, 195},
        {"none, overridden", {}, "", "2", 1220, 260},
        {"2, a useless override", scaled(2.0f), "", "huge", 1220, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->setResources(c.resources);
        if (c.override)
            setenv("VELTRIM_UI_SCALE", c.override, 1);
        else
            unsetenv("VELTRIM_UI_SCALE");
        host.resizes.clear();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(instantiate(c.offer));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(childSize(*screen, parent), std::make_pair(c.width, c.height));
        const std::vector<std::pair<int, int>> sizes{{c.width, c.height}};
        EXPECT_EQ(host.resizes, sizes);
        EXPECT_EQ(said.empty(), std::string(c.override ? c.override : "") != "huge") << said;
        ui.reset();
    }
    unsetenv("VELTRIM_UI_SCALE");
    screen->setResources("");
}

TEST_F(Lv2PanelOnX11, AtTwiceTheSizeSwitchesAndKnobsAnswerInPanelPixels) {
    Offer offer{};
    offer.scale = 2.0f;
    ASSERT_TRUE(instantiate(offer));
    ASSERT_TRUE(
        screenShows([](const Shot& s) { return s.at(2 * kSpreadLedX, 2 * kLedY) == kLitRed; }));
    click(2 * testing::kSpreadClickX + 1, 2 * testing::kSwitchClickY + 1);
    ASSERT_TRUE(waitForWrites(1));
    EXPECT_EQ(host.writes()[0].port, kSpreadPort);
    EXPECT_EQ(host.writes()[0].value, 0.0f);
    EXPECT_TRUE(
        screenShows([](const Shot& s) { return s.at(2 * kSpreadLedX, 2 * kLedY) != kLitRed; }));
    // Straight below Depth's centre: the gap, its maximum, sent twice.
    click(2 * (kKnobLeft[2] + 20), 2 * (kKnobTop + 35));
    ASSERT_TRUE(waitForWrites(3));
    EXPECT_EQ(host.writes()[1].port, kDepthPort);
    EXPECT_EQ(host.writes()[1].value, 1.0f);
    EXPECT_EQ(host.writes()[2].value, 1.0f);
    // The wheel: nothing.
    screen->moveMouse(2 * (kKnobLeft[2] + 20), 2 * (kKnobTop + 20));
    for (int button : {4, 5}) {
        screen->button(button, true);
        screen->button(button, false);
    }
    idleFor(150ms);
    EXPECT_EQ(host.writes().size(), 3u) << describe(host.calls);
}

// A device pixel that shows the panel pixel `p` at `factor`: the one under its centre.
int device(int p, double factor) {
    return static_cast<int>(std::floor((p + 0.5) * factor));
}

TEST_F(Lv2PanelOnX11, AtEachScaleThePictureAndTheWritesAreThePanelsOwn) {
    parent = screen->makeParent(1900, 500, 0, 0);
    Shot at1;
    std::vector<Call> writesAt1;
    for (const float factor : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE("factor " + std::to_string(factor));
        host.calls.clear();
        Offer offer{};
        offer.scale = factor;
        ASSERT_TRUE(instantiate(offer));
        const int ledX = device(kSpreadLedX, factor), ledY = device(kLedY, factor);
        ASSERT_TRUE(screenShows([&](const Shot& s) { return s.at(ledX, ledY) == kLitRed; }));
        const int width = static_cast<int>(std::lround(610 * factor));
        const int height = static_cast<int>(std::lround(130 * factor));
        idleFor(150ms);
        const Shot picture = screen->grab(parent, width, height);
        ASSERT_EQ(picture.width, width);
        if (factor == 1.0f) at1 = picture;
        if (factor == 2.0f) {
            savePng(picture, std::string(VELTRIM_EDITOR_PICTURES) + "/lv2-panel-2x.png");
            const Shot down = testing::shrink(picture, 2);
            for (int knob = 0; knob < 6; ++knob) {
                EXPECT_LT(testing::meanDifference(down, at1, kKnobLeft[knob], kKnobTop, 41, 41),
                          3.0)
                    << "knob " << knob;
            }
        }

        // Delay to 0.1 by the host, then dragged from its pointer to the left and to the top;
        // a press on Depth's face off its pointer; a click on Spread.
        ui->portEvent(kFirstControlPort, 0.1f);
        idleFor(150ms);
        const auto to = [&](int x, int y) {
            screen->moveMouse(device(x, factor), device(y, factor));
        };
        to(kKnobLeft[0] + 9, kKnobTop + 26);
        screen->button(1, true);
        ASSERT_TRUE(waitForWrites(1));
        to(kKnobLeft[0] + 1, kKnobTop + 20);
        ASSERT_TRUE(waitForWrites(2));
        to(kKnobLeft[0] + 20, kKnobTop + 1);
        ASSERT_TRUE(waitForWrites(3));
        screen->button(1, false);
        ASSERT_TRUE(waitForTouchOff());
        to(kKnobLeft[2] + 16, kKnobTop + 24);
        screen->button(1, true);
        ASSERT_TRUE(waitForWrites(5));
        screen->button(1, false);
        to(testing::kSpreadClickX, testing::kSwitchClickY);
        screen->button(1, true);
        screen->button(1, false);
        ASSERT_TRUE(waitForWrites(6));
        idleFor(50ms);
        const std::vector<Call> writes = host.writes();
        if (factor == 1.0f) {
            writesAt1 = writes;
            const std::vector<std::pair<std::uint32_t, float>> expected{
                {kFirstControlPort, 0.1f}, {kFirstControlPort, 0.2f}, {kFirstControlPort, 0.5f},
                {kDepthPort, 0.05f},       {kDepthPort, 0.05f},       {kSpreadPort, 0.0f}};
            ASSERT_EQ(writes.size(), expected.size()) << describe(host.calls);
            for (std::size_t i = 0; i < writes.size(); ++i) {
                EXPECT_EQ(writes[i].port, expected[i].first) << i;
                EXPECT_EQ(writes[i].value, expected[i].second) << i;
            }
        } else {
            ASSERT_EQ(writes.size(), writesAt1.size()) << describe(host.calls);
            for (std::size_t i = 0; i < writes.size(); ++i) {
                EXPECT_EQ(writes[i].port, writesAt1[i].port) << i;
                EXPECT_EQ(writes[i].value, writesAt1[i].value) << i;
            }
        }
        ui.reset();
    }
}

}  // namespace
}  // namespace veltrim

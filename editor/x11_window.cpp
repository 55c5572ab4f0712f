// SPDX-License-Identifier: MIT
// X11 child window over xcb, drawn through cairo's xcb surface.
#include "editor/x11_window.h"

#include <cairo-xcb.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "editor/ui_scale.h"

namespace veltrim::editor {

namespace {

// Places a child window inside a host's X11 window, on an xcb connection of its own, and copies
// composed images to it through cairo. createChild checks the parent, creates and maps the window,
// and hands connection, window id and surface to an X11Window, which owns them from then on.
// pumpEvents translates the queued X events into WindowEvents calls and notes when the window is
// destroyed; after that, or once the connection fails, the drawing and geometry calls do nothing.
// Teardown runs in the order surface, window, connection. displayDpi uses a separate connection
// that lasts for one call.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// xcb hands out replies, errors and events as malloc'd blocks that the caller must free.
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// xcb_connect returns an object even when it fails, and that too has to be released with
// xcb_disconnect, so the early returns need no special case.
struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

constexpr const char* kCaption = "Quellmar Veltrim Flanger";

// Buttons 4 to 7 are the wheel, which the panel ignores.
bool isWheel(xcb_button_t button) {
    return button >= 4 && button <= 7;
}

// The result points into the connection's setup data, so it must not be used after the connection
// is closed. Null when the screen with this root has no such visual.
xcb_visualtype_t* findVisual(xcb_connection_t* c, xcb_window_t root, xcb_visualid_t id) {
    for (auto s = xcb_setup_roots_iterator(xcb_get_setup(c)); s.rem; xcb_screen_next(&s)) {
        if (s.data->root != root) continue;
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == id) return v.data;
    }
    return nullptr;
}

// True when the checked request succeeded; the error, if any, stays on our connection.
bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    // Waits for the server's answer, so each call costs a round trip.
    Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)};
    return !error && !xcb_connection_has_error(c);
}

// Releases the surface and cairo's per-connection state, which must go before the connection.
void destroySurface(cairo_surface_t* surface) {
    // The surface only lends its device, so a reference is taken to keep the device usable after
    // the surface is destroyed. An error surface may have none, hence the null test below.
    cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface));
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (device) {
        cairo_device_finish(device);
        cairo_device_destroy(device);
    }
}

class X11Window final : public NativeWindow {
  public:
    // Takes over the connection and the surface; the window and surface must have been made on
    // that same connection.
    X11Window(Connection connection, xcb_window_t window, cairo_surface_t* surface)
        : conn(std::move(connection)), window(window), surface(surface) {}

    ~X11Window() override {
        // Finishing the surface may still send requests, so it comes before the window is
        // destroyed. The connection is a member and closes after this body has run.
        destroySurface(surface);
        if (!parentGone && !xcb_connection_has_error(conn.get())) {
            // Checked, so that an error (the window already gone) is taken off the connection.
            succeeded(conn.get(), xcb_destroy_window_checked(conn.get(), window));
        }
        // Closing the connection frees whatever of ours the server still holds.
    }

    bool alive() const override { return !parentGone && !xcb_connection_has_error(conn.get()); }
    std::uintptr_t id() const override { return window; }
    int eventFd() const override { return xcb_get_file_descriptor(conn.get()); }

    void pumpEvents(WindowEvents& events) override {
        if (!alive()) return;
        // Consecutive motions are merged into the last, as a mouse driver does.
        bool motionPending = false;
        Point motion{};
        // Called before a press or release is passed on, so that order is kept: motions to (5, 5)
        // and (8, 9) followed by a press give one move to (8, 9) and then the press.
        auto flushMotion = [&] {
            if (motionPending) events.pointerMoved(motion);
            motionPending = false;
        };
        while (xcb_generic_event_t* raw = xcb_poll_for_event(conn.get())) {
            // Owns the event for this pass of the loop; the typed pointers in the cases alias it
            // and must not be kept.
            Reply<xcb_generic_event_t> event{raw};
            // The top bit marks events sent by another client with SendEvent; masking it off
            // handles them like the server's own.
            switch (event->response_type & 0x7f) {
                case 0:  // an error reply to one of our requests: nothing to undo
                    break;
                case XCB_EXPOSE: {
                    auto* e = reinterpret_cast<xcb_expose_event_t*>(raw);
                    if (e->window == window) events.exposed({e->x, e->y, e->width, e->height});
                    break;
                }
                case XCB_BUTTON_PRESS: {
                    auto* e = reinterpret_cast<xcb_button_press_event_t*>(raw);
                    if (e->event != window || isWheel(e->detail)) break;
                    flushMotion();
                    events.pointerPressed(e->detail, {e->event_x, e->event_y});
                    break;
                }
                case XCB_BUTTON_RELEASE: {
                    auto* e = reinterpret_cast<xcb_button_release_event_t*>(raw);
                    if (e->event != window || isWheel(e->detail)) break;
                    flushMotion();
                    events.pointerReleased(e->detail, {e->event_x, e->event_y});
                    break;
                }
                case XCB_MOTION_NOTIFY: {
                    auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(raw);
                    if (e->event != window) break;
                    motion = {e->event_x, e->event_y};
                    motionPending = true;
                    break;
                }
                case XCB_DESTROY_NOTIFY: {
                    // The host destroyed its window, and ours with it.
                    auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(raw);
                    if (e->window == window) parentGone = true;
                    break;
                }
                default:
                    break;
            }
        }
        // Delivers a motion that no button event followed.
        flushMotion();
    }

    void present(cairo_surface_t* image, Rect area) override {
        if (!alive() || area.empty()) return;
        cairo_t* cr = cairo_create(surface);
        cairo_rectangle(cr, area.left, area.top, area.width, area.height);
        cairo_clip(cr);
        // Replaces the window's pixels instead of blending the image over what was there.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // cairo first hands its pending drawing to xcb, then xcb sends its buffer to the server.
        // In the other order the drawing could sit in the buffer until some later request.
        cairo_surface_flush(surface);
        xcb_flush(conn.get());
    }

    void resize(int width, int height) override {
        // X11 refuses a window with a zero width or height.
        if (!alive() || width <= 0 || height <= 0) return;
        const std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                                        static_cast<std::uint32_t>(height)};
        // The cairo surface follows only after the server has accepted the size, so the two stay
        // in step when the request fails.
        if (succeeded(conn.get(), xcb_configure_window_checked(
                                      conn.get(), window,
                                      XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values)))
            cairo_xcb_surface_set_size(surface, width, height);
    }

    void moveTo(Point topLeft) override {
        if (!alive()) return;
        // Negative positions survive the cast, because the server reads the low 16 bits as a
        // signed number: -5 becomes 0xfffffffb, whose low half 0xfffb is -5 again.
        const std::uint32_t values[] = {static_cast<std::uint32_t>(topLeft.x),
                                        static_cast<std::uint32_t>(topLeft.y)};
        // The result is not needed, but the check takes a possible error off the connection.
        succeeded(conn.get(),
                  xcb_configure_window_checked(conn.get(), window,
                                               XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values));
    }

  private:
    Connection conn;
    xcb_window_t window;
    cairo_surface_t* surface;
    // Set by pumpEvents, so alive() learns of a destroyed parent only once the event has been
    // pumped.
    bool parentGone = false;
};

}  // namespace

std::optional<double> X11WindowSystem::displayDpi() {
    Connection conn{xcb_connect(nullptr, nullptr)};
    xcb_connection_t* c = conn.get();
    if (xcb_connection_has_error(c)) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return std::nullopt;
    // The resource database that xrdb loads lives in this property of the first screen's root.
    constexpr std::uint32_t kLongs = 1u << 18;  // a megabyte of resources is plenty
    // The length counts 4-byte units: 262144 x 4 is 1048576 bytes, and a longer database is cut
    // off there.
    Reply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kLongs),
        nullptr)};
    // A property that does not exist gives a reply with format 0, so this also covers a display
    // without a resource database.
    if (!reply || reply->format != 8) return std::nullopt;
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    if (!text || length <= 0) return std::nullopt;
    // The property's bytes need not end in a zero, so the length goes along. The view points into
    // the reply, which lives until the number has been returned.
    return xftDpiFromResources(std::string_view(text, static_cast<std::size_t>(length)));
}

std::unique_ptr<NativeWindow> X11WindowSystem::createChild(std::uintptr_t parentId, int width,
                                                           int height) {
    // Window ids are 29-bit values; anything else cannot name a window.
    if (parentId == 0 || parentId > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    const auto parent = static_cast<xcb_window_t>(parentId);

    Connection conn{xcb_connect(nullptr, nullptr)};
    xcb_connection_t* c = conn.get();
    if (xcb_connection_has_error(c)) return nullptr;  // no display, or it refused us

    xcb_generic_error_t* rawError = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(c, xcb_get_geometry(c, parent), &rawError)};
    // Takes ownership at once, so that the error is freed on each return below.
    Reply<xcb_generic_error_t> error{rawError};
    if (!geometry || error) return nullptr;
    rawError = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, parent), &rawError)};
    error.reset(rawError);
    // An input-only window cannot have a child that shows pictures.
    if (!attributes || error || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return nullptr;
    xcb_visualtype_t* visual = findVisual(c, geometry->root, attributes->visual);
    if (!visual) return nullptr;

    const xcb_window_t window = xcb_generate_id(c);
    // xcb_generate_id reports failure as all ones.
    if (window == static_cast<xcb_window_t>(-1)) return nullptr;
    // The parent's depth and visual, so that border and colour map come from the parent too.
    // No background: nothing is painted before the composed image arrives.
    const std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK;
    // The values must follow the order of the mask's bits, lowest first: back pixmap, then event
    // mask. Button motion reports moves only while a button is held, and structure notify brings
    // the destroy event that pumpEvents looks for.
    const std::uint32_t values[] = {
        XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                  XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION |
                                  XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    const auto create = xcb_create_window_checked(
        c, geometry->depth, window, parent, 0, 0, static_cast<std::uint16_t>(width),
        static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, attributes->visual,
        mask, values);
    if (!succeeded(c, create)) return nullptr;
    const auto name = xcb_change_property_checked(
        c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        static_cast<std::uint32_t>(std::strlen(kCaption)), kCaption);
    // Sent before the name request is checked, so both are on their way when the first check
    // waits.
    const auto map = xcb_map_window_checked(c, window);
    if (!succeeded(c, name) || !succeeded(c, map)) return nullptr;  // the server frees the window

    cairo_surface_t* surface = cairo_xcb_surface_create(c, window, visual, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // Must run before the return, which closes the connection that the surface uses.
        destroySurface(surface);
        return nullptr;
    }
    xcb_flush(c);
    // Moving the connection changes its owner, not its address, so the surface's use of it stays
    // valid.
    return std::make_unique<X11Window>(std::move(conn), window, surface);
}

}  // namespace veltrim::editor

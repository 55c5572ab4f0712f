// SPDX-License-Identifier: MIT
// The test host's X connection: parent windows, window trees, XTest input, screen pictures.
#include "x11_screen.h"

#include <cairo.h>
#include <dirent.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace veltrim::testing {

// Drives an X server over xcb the way a plug-in host would and reads the results back. The
// constructor connects and sets `ok`, which must hold before other members are used, since they go
// through `conn` and mostly `screen`. Calls that change the server's state end in sync(), so that
// another client sees their effect once they return. grab() copies a window's pixels into a Shot,
// which savePng() can write out.
int openDescriptors() {
    int count = 0;
    // The count takes in ".", ".." and the descriptor opendir itself holds, so only the difference
    // between two counts means anything.
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++count;
        closedir(d);
    }
    return count;
}

void savePng(const Shot& shot, const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, shot.width, shot.height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    // Rows may be padded, so each starts at y * stride bytes rather than y * width pixels.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = shot.at(x, y);
    // Cairo has to be told of pixels written behind its back before it reads the surface again.
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

HostScreen::HostScreen(const std::string& display) {
    conn = xcb_connect(display.c_str(), nullptr);
    // Even a failed xcb_connect returns an object that must be disconnected, so the destructor
    // needs no check of `ok`.
    if (xcb_connection_has_error(conn)) return;
    // Points into the connection's own setup data, valid until xcb_disconnect.
    screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    ok = true;
}

HostScreen::~HostScreen() {
    xcb_disconnect(conn);
}

xcb_window_t HostScreen::makeParent(int width, int height, int x, int y) {
    const xcb_window_t w = xcb_generate_id(conn);
    // Values go in ascending order of their mask bits: back pixel first, then override-redirect.
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn, w);
    sync();
    return w;
}

void HostScreen::sync() {
    // The server handles one client's requests in order, so this reply arrives after the earlier
    // ones are done. Its content is unused, and free accepts the null of a broken connection.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

std::vector<xcb_window_t> HostScreen::children(xcb_window_t parent) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(conn, xcb_query_tree(conn, parent), nullptr);
    if (!tree) return out;
    const xcb_window_t* c = xcb_query_tree_children(tree);
    // The list lies inside the reply, so it is copied before the free; it runs from the bottom
    // window to the top.
    out.assign(c, c + xcb_query_tree_children_length(tree));
    std::free(tree);
    return out;
}

void HostScreen::moveMouse(int x, int y) {
    // Detail 0 makes the motion absolute.
    xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    sync();
}

void HostScreen::button(int number, bool down) {
    // A button event carries no position: it lands where moveMouse() left the pointer.
    xcb_test_fake_input(conn, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        static_cast<std::uint8_t>(number), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void HostScreen::setResources(const std::string& resources) {
    if (resources.empty()) {
        xcb_delete_property(conn, screen->root, XCB_ATOM_RESOURCE_MANAGER);
    } else {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, screen->root, XCB_ATOM_RESOURCE_MANAGER,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(resources.size()),
                            resources.data());
    }
    sync();
}

Shot HostScreen::grab(xcb_window_t window, int width, int height) {
    Shot shot;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        conn,
        xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    if (!image) return shot;
    // Depth 24 with 32 bits per pixel, as the test servers are started.
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    // The default 610 x 130 needs 317200 bytes. On any other layout the Shot keeps width 0 and no
    // pixels.
    if (image->depth == 24 && xcb_get_image_data_length(image) == width * height * 4) {
        shot.pixels.assign(data, data + width * height);
        // The top byte is padding with no defined value; clearing it lets pixels compare equal to
        // 0xRRGGBB.
        for (auto& p : shot.pixels) p &= 0xffffff;
        shot.width = width;
        shot.height = height;
    }
    std::free(image);
    return shot;
}

}  // namespace veltrim::testing

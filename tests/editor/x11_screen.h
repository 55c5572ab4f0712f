// SPDX-License-Identifier: MIT
// A test host's own view of an X server: a parent window like a host's plug-in frame, the window
// tree below it, the mouse through XTest, and what is on screen, read back pixel by pixel.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veltrim::testing {

// A picture of a window as the server shows it.
struct Shot {
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row
    int width = 0;
    int height = 0;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    // The grey level of a grey pixel, or -1.
    int grey(int x, int y) const {
        const std::uint32_t p = at(x, y);
        const int r = p >> 16 & 0xff, g = p >> 8 & 0xff, b = p & 0xff;
        return r == g && g == b ? r : -1;
    }
};

// How many file descriptors the process has open (for leak checks).
int openDescriptors();

// Writes the picture as a PNG at `path`.
void savePng(const Shot& shot, const std::string& path);

// One connection to an X server, as a host's.
class HostScreen {
  public:
    explicit HostScreen(const std::string& display);
    ~HostScreen();
    HostScreen(const HostScreen&) = delete;
    HostScreen& operator=(const HostScreen&) = delete;

    // A mapped top-level window at (x, y) without a window manager's frame, as a host's plug-in
    // frame.
    xcb_window_t makeParent(int width = 700, int height = 200, int x = 0, int y = 0);
    // Waits until the server has handled everything sent so far.
    void sync();
    std::vector<xcb_window_t> children(xcb_window_t parent);

    // The mouse, through XTest, in root coordinates.
    void moveMouse(int x, int y);
    void button(int number, bool down);

    // The X resource database (what xrdb loads): the RESOURCE_MANAGER property of the root
    // window; an empty text removes it.
    void setResources(const std::string& resources);

    // What is on screen in `window`, from its top-left; empty when it cannot be read.
    Shot grab(xcb_window_t window, int width = 610, int height = 130);

    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    bool ok = false;
};

}  // namespace veltrim::testing

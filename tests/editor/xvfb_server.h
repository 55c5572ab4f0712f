// SPDX-License-Identifier: MIT
// A private virtual X server for one test process: Xvfb on a display number it finds free
// itself, ended when the object goes (or earlier, to test a server that goes away).
#pragma once

#include <sys/types.h>

#include <string>

namespace veltrim::testing {

class XvfbServer {
  public:
    // Starts Xvfb with one screen of depth 24 (1024 x 768 unless told) and waits until it
    // accepts clients.
    explicit XvfbServer(int width = 1024, int height = 768);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return pid > 0; }
    // ":N", for DISPLAY or xcb_connect.
    const std::string& display() const { return name; }
    // Why it is not running.
    const std::string& error() const { return problem; }
    // Ends the server now.
    void stop();

  private:
    pid_t pid = -1;
    std::string name;
    std::string problem;
};

}  // namespace veltrim::testing

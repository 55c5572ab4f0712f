// SPDX-License-Identifier: MIT
// Starting and stopping a private Xvfb.
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace veltrim::testing {

// Forks an Xvfb and reads its display number from a pipe, blocking until a full line, end of file
// or the deadline. Success leaves `pid` and `name` set; failure leaves `problem` set and no child
// behind. stop() ends and reaps the child, and the destructor calls it too.
XvfbServer::XvfbServer(int width, int height) {
    char screen[32];
    std::snprintf(screen, sizeof screen, "%dx%dx24", width, height);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        problem = "pipe failed";
        return;
    }
    const pid_t child = fork();
    if (child < 0) {
        problem = "fork failed";
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (child == 0) {
        // -displayfd: the server takes the first free display number and writes it here once
        // it accepts connections.
        fcntl(fds[1], F_SETFD, 0);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        char fd[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, and closing the pipe ends the parent's wait.
        _exit(127);
    }
    // While the parent held this end, a dead child would never show as end of file.
    close(fds[1]);
    pid = child;
    std::string digits;
    // Generous: a loaded CI machine may take a while to start a server.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) < 0 && errno != EINTR) break;
        // A timeout or an interrupted poll leaves revents 0, and the deadline is checked again.
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        // "99\n" arrives byte by byte and gives the name ":99".
        digits += c;
    }
    close(fds[0]);
    if (digits.empty()) {
        problem = "Xvfb did not start (is the xvfb package installed?)";
        stop();
        return;
    }
    name = ":" + digits;
}

XvfbServer::~XvfbServer() {
    stop();
}

void XvfbServer::stop() {
    // Makes a second call harmless, and keeps kill from getting -1, which would signal every
    // process it may.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Up to 500 waits of 10 ms, about 5 seconds, before SIGKILL.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace veltrim::testing

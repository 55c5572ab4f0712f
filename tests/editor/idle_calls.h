// SPDX-License-Identifier: MIT
// A host's idle calls as the editor tests make them: every few milliseconds, until something
// shows or for a while.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace veltrim::testing {

// Calls `idle` every few milliseconds until `done` (asked after each call) or until `limit` has
// passed; each call must answer 0.
inline bool idleUntil(const std::function<int()>& idle, const std::function<bool()>& done,
                      std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(idle(), 0);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Calls `idle` every few milliseconds for at least `span`, and once more at its end: longer
// than the refresh period means that one refresh happened. The answers are not checked.
inline void idleFor(const std::function<int()>& idle, std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    idle();
}

}  // namespace veltrim::testing

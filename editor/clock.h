// SPDX-License-Identifier: MIT
// The editor's time source: a monotonic clock that the host's idle calls read, replaceable in
// tests so that timer behaviour is checked without real waiting.
#pragma once

#include <chrono>

namespace veltrim::editor {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Milliseconds = std::chrono::milliseconds;

class TimeSource {
  public:
    virtual ~TimeSource() = default;
    // UI thread.
    virtual TimePoint now() const = 0;
};

class SteadyTimeSource final : public TimeSource {
  public:
    TimePoint now() const override { return Clock::now(); }
};

// A periodic timer checked by polling: it is due once its period has passed since it was
// enabled or last fired. It never fires twice for one check, whatever time was missed.
class PollTimer {
  public:
    explicit PollTimer(Milliseconds interval) : interval(interval) {}

    bool enabled() const { return on; }
    // Enabling a running timer keeps its schedule; disabling forgets it.
    void setEnabled(bool enable, TimePoint now) {
        if (enable && !on) due = now + interval;
        on = enable;
    }
    // True (and the next period scheduled) when the timer fires at `now`.
    bool fire(TimePoint now) {
        if (!on || now < due) return false;
        due += interval;
        if (due <= now) due = now + interval;  // missed periods are dropped, not caught up
        return true;
    }
    TimePoint nextDue() const { return due; }

  private:
    Milliseconds interval;
    bool on = false;
    TimePoint due{};
};

}  // namespace veltrim::editor

#pragma once
// Events per second over windows of at least one second: the measured frame
// rate of the capture routes, and the render statistics.

#include "base/clock.h"

#include <cstdint>
#include <optional>

namespace ls {

// Not thread-safe: one owner, or a lock around it.
class RateWindow {
public:
    explicit RateWindow(TimePoint start = {}) : start_(start) {}

    // A new window from `start`, nothing counted.
    void restart(TimePoint start) {
        start_ = start;
        count_ = 0;
    }

    // Counts one event at `t`. Once the window has lasted a second or more, the
    // events per second over it (this one included); the next window then
    // starts at `t`.
    std::optional<double> count(TimePoint t) {
        ++count_;
        const Duration elapsed = t - start_;
        if (elapsed < std::chrono::seconds(1)) return std::nullopt;
        const double rate = static_cast<double>(count_) / std::chrono::duration<double>(elapsed).count();
        restart(t);
        return rate;
    }

private:
    TimePoint start_;
    std::uint64_t count_ = 0;
};

} // namespace ls

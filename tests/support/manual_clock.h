#pragma once
// A monotonic clock the test moves by hand, so retry, restart and pacing
// intervals are exact and independent of the machine's load. Any thread may
// read it while the test advances it.

#include "base/clock.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace ls::test {

class ManualClock {
public:
    explicit ManualClock(TimePoint start = ls::now()) : start_(start), time_(start) {}

    TimePoint now() {
        std::lock_guard lock(mutex_);
        return time_;
    }
    void advance(Duration d) {
        std::lock_guard lock(mutex_);
        time_ += d;
    }
    // A performance counter that runs with the clock: nanoseconds since the
    // start plus one second, so no value is 0.
    std::int64_t counter() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(now() - start_).count() + frequency;
    }
    static constexpr std::int64_t frequency = 1'000'000'000;

private:
    std::mutex mutex_;
    const TimePoint start_;
    TimePoint time_;
};

} // namespace ls::test

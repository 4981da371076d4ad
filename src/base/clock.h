#pragma once
// Monotonic time and the high-resolution performance counter.

#include <chrono>
#include <cstdint>

namespace ls {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

inline TimePoint now() { return Clock::now(); }

// True for a negative timeout and for one so long that its deadline could not
// be represented: both mean "wait until woken".
inline bool waits_forever(std::chrono::milliseconds timeout) {
    return timeout.count() < 0 ||
           timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max() / 4);
}

// Windows: QueryPerformanceCounter / QueryPerformanceFrequency.
// Linux: CLOCK_MONOTONIC in nanoseconds, frequency 1e9.
std::int64_t perf_counter();
std::int64_t perf_frequency();

} // namespace ls

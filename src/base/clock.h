#pragma once
// Monotonic time and the high-resolution performance counter.

#include <chrono>
#include <cstdint>

namespace ls {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

inline TimePoint now() { return Clock::now(); }

// Windows: QueryPerformanceCounter / QueryPerformanceFrequency.
// Linux: CLOCK_MONOTONIC in nanoseconds, frequency 1e9.
std::int64_t perf_counter();
std::int64_t perf_frequency();

} // namespace ls

/*
 * Checks that the performance counter and the monotonic clock agree on elapsed time and never run
 * backwards, and which timeouts count as endless.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;

TEST(Clock, PerformanceCounterAdvancesWithRealTime) {
    const std::int64_t frequency = perf_frequency();
    ASSERT_GT(frequency, 0);
    EXPECT_EQ(perf_frequency(), frequency) << "the frequency is fixed for the process";

    const std::int64_t before = perf_counter();
    const TimePoint wall_before = now();
    std::this_thread::sleep_for(200ms);
    // Read in the same order as before the sleep, counter first, so both spans cover nearly the
    // same time.
    const std::int64_t after = perf_counter();
    const auto wall = now() - wall_before;

    // Counter ticks turned into time must agree with the monotonic clock.
    const double counted_ms = static_cast<double>(after - before) * 1000.0 / static_cast<double>(frequency);
    // The tolerance allows for preemption between the paired readings.
    EXPECT_GE(counted_ms, 190.0);
    const double wall_ms = std::chrono::duration<double, std::milli>(wall).count();
    EXPECT_NEAR(counted_ms, wall_ms, 90.0);
}

TEST(Clock, NeitherClockGoesBackwards) {
    std::int64_t last_count = perf_counter();
    TimePoint last_time = now();
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t count = perf_counter();
        const TimePoint time = now();
        // Equal readings pass, as a clock need not tick between two calls.
        ASSERT_GE(count, last_count);
        ASSERT_GE(time, last_time);
        last_count = count;
        last_time = time;
    }
}

struct ForeverCase {
    std::chrono::milliseconds timeout;
    bool forever;
};

class WaitsForever : public testing::TestWithParam<ForeverCase> {};

TEST_P(WaitsForever, OnlyNegativeOrUnrepresentableTimeouts) {
    EXPECT_EQ(waits_forever(GetParam().timeout), GetParam().forever);
}

// Zero is a poll, not an endless wait. A year is 31,536,000,000 ms, more than 32 bits can hold,
// and must still count as finite. The largest value is endless because no deadline can be formed
// from it without overflow.
INSTANTIATE_TEST_SUITE_P(Clock, WaitsForever,
                         testing::Values(ForeverCase{0ms, false}, ForeverCase{250ms, false},
                                         ForeverCase{std::chrono::hours(24 * 365), false},
                                         ForeverCase{-1ms, true}, ForeverCase{std::chrono::milliseconds::min(), true},
                                         ForeverCase{std::chrono::milliseconds::max(), true}));

} // namespace
} // namespace ls

// The one-second rate window: when it reports, what it reports, and where the
// next window starts.

#include "base/rate_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ls {
namespace {

using std::chrono::milliseconds;

// Entries with the same index belong together; an empty optional means that the event must not
// produce a report.
struct RateCase {
    const char* name;
    std::vector<int> events_ms;                 // times of the events after the window's start
    std::vector<std::optional<double>> reports; // what each event returns
};

class Rate : public ::testing::TestWithParam<RateCase> {};

TEST_P(Rate, IsReportedOncePerSecondOrLonger) {
    const RateCase& c = GetParam();
    // Starting an hour after the clock's zero keeps the event at -5 ms a positive time point.
    const TimePoint start = TimePoint{} + std::chrono::hours(1);
    RateWindow window(start);
    // The loop indexes both vectors with one counter, so unequal lengths must stop the test here.
    ASSERT_EQ(c.events_ms.size(), c.reports.size());
    for (std::size_t i = 0; i < c.events_ms.size(); ++i) {
        const std::optional<double> report = window.count(start + milliseconds(c.events_ms[i]));
        ASSERT_EQ(report.has_value(), c.reports[i].has_value()) << "event " << i;
        if (report) {
            EXPECT_DOUBLE_EQ(*report, *c.reports[i]) << "event " << i;
        }
    }
}

constexpr std::nullopt_t no = std::nullopt;

// A rate is the number of events divided by the window's real length. Events at 600 and 1200 ms
// give 2 / 1.2 s. The next window runs from 1200, so 2199 is 999 ms in and silent, and 2200
// reports 3 / 1.0 s; the event at 1200 is not counted again.
INSTANTIATE_TEST_SUITE_P(
    Base, Rate,
    ::testing::Values(
        RateCase{"reports_at_one_second", {250, 500, 750, 1000}, {no, no, no, 4.0}},
        RateCase{"nothing_just_before_a_second", {500, 999}, {no, no}},
        RateCase{"a_long_gap_is_one_slow_window", {4000}, {0.25}},
        RateCase{"the_next_window_starts_at_the_reporting_event",
                 {600, 1200, 1800, 2199, 2200},
                 {no, 2.0 / 1.2, no, no, 3.0}},
        RateCase{"an_event_before_the_start_counts_without_reporting", {-5, 1000}, {no, 2.0}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(RateWindowRestart, ForgetsWhatWasCounted) {
    const TimePoint start = TimePoint{} + std::chrono::hours(1);
    RateWindow window(start);
    EXPECT_FALSE(window.count(start + milliseconds(100)).has_value());
    EXPECT_FALSE(window.count(start + milliseconds(200)).has_value());
    // The two events so far are dropped. Those at 1000 and 1500 ms then make 2 in one second; had
    // the old ones stayed, the result would be 4.
    window.restart(start + milliseconds(500));
    EXPECT_FALSE(window.count(start + milliseconds(1000)).has_value()) << "half a second into the new window";
    EXPECT_DOUBLE_EQ(*window.count(start + milliseconds(1500)), 2.0);
}

} // namespace
} // namespace ls

#include "render/statistics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace ls {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t frequency = 1'000'000; // counter in microseconds

TEST(LogLineTest, KnownSecond) {
    PeriodFigures f;
    f.rate = 59.9;
    f.skipped = 0;
    f.passes = 60;
    f.wait_ms = 15.8;
    f.convert_ms = 0.35;
    f.draw_ms = 0.6;
    f.present_ms = 0.21;
    f.longest_ms = 2.1;
    std::string line = "old";
    format_log_line(line, "Example GPU", f, ClientSize{1920, 1080}, false, 22.4f);
    EXPECT_EQ(line,
              "Example GPU | angezeigt 59.9/s | übersprungen 0 | Durchläufe 60 | warten 15.80 ms | umrechnen 0.35 ms | "
              "zeichnen 0.60 ms (davon Present 0.21) | längster 2.10 ms | Fenster 1920x1080 | HDR-Ausgabe false | "
              "Verzögerung 22.4 ms\n");
}

// One presenting pass of 100 ms: wait, convert, draw (with Present at its end).
struct Pass {
    Duration wait;
    Duration convert;
    Duration draw;
    Duration present;
    std::optional<Duration> delay; // a new frame shown with this delay
};

class StatisticsScript {
public:
    PresentOutcome run(const Pass& p) {
        stats.add_wait(p.wait);
        PresentTiming t;
        t.pass_start = now + p.wait;
        t.draw_start = t.pass_start + p.convert;
        t.present_end = t.draw_start + p.draw;
        t.present_start = t.present_end - p.present;
        now = t.present_end;
        const std::int64_t counter =
            std::chrono::duration_cast<std::chrono::microseconds>(now - start).count() + 5'000'000;
        std::optional<std::int64_t> arrival;
        if (p.delay) arrival = counter - std::chrono::duration_cast<std::chrono::microseconds>(*p.delay).count();
        return stats.presented(t, arrival, counter);
    }
    const TimePoint start = TimePoint{} + 1h;
    TimePoint now = start;
    RenderStatistics stats{start, frequency};
};

TEST(RenderStatisticsTest, ScriptedSecond) {
    StatisticsScript s;
    s.stats.add_skipped();
    s.stats.add_skipped();
    s.stats.add_skipped();
    std::optional<float> published_delay;
    for (int k = 0; k < 10; ++k) {
        Pass p{90ms, 2ms, 8ms, 3ms, std::nullopt};
        if (k == 3) p = Pass{87ms, 5ms, 8ms, 3ms, std::nullopt}; // the longest pass: 13 ms after its wait
        if (k < 8) p.delay = std::chrono::milliseconds(10 + 2 * k);
        const PresentOutcome out = s.run(p);
        // The half second is over only after 500 ms, i.e. at the sixth present
        // (600 ms), not the fifth (exactly 500 ms).
        if (k == 5) {
            ASSERT_TRUE(out.delay_ms.has_value());
            EXPECT_FLOAT_EQ(*out.delay_ms, 15.0f); // mean of 10, 12, …, 20
            published_delay = out.delay_ms;
        } else {
            EXPECT_FALSE(out.delay_ms.has_value()) << k;
        }
        // The period ends at the tenth present, exactly 1 s after the start.
        ASSERT_EQ(out.period.has_value(), k == 9) << k;
        if (out.period) {
            std::string line;
            format_log_line(line, "GPU", *out.period, ClientSize{1280, 720}, true, s.stats.delay_ms());
            EXPECT_EQ(line,
                      "GPU | angezeigt 8.0/s | übersprungen 3 | Durchläufe 10 | warten 89.70 ms | umrechnen 2.30 ms | "
                      "zeichnen 8.00 ms (davon Present 3.00) | längster 13.00 ms | Fenster 1280x720 | HDR-Ausgabe "
                      "true | Verzögerung 15.0 ms\n");
        }
    }

    // The source pauses: the next period logs 0 frames and the same passes,
    // every accumulator having started again; the delay keeps its last value.
    for (int k = 0; k < 10; ++k) {
        const PresentOutcome out = s.run(Pass{99ms, 0ms, 1ms, 1ms, std::nullopt});
        EXPECT_FALSE(out.delay_ms.has_value());
        if (k < 9) {
            EXPECT_FALSE(out.period.has_value());
            continue;
        }
        ASSERT_TRUE(out.period.has_value());
        EXPECT_EQ(out.period->rate, 0.0);
        EXPECT_EQ(out.period->skipped, 0u);
        EXPECT_EQ(out.period->passes, 10u);
        EXPECT_DOUBLE_EQ(out.period->wait_ms, 99.0);
        EXPECT_DOUBLE_EQ(out.period->longest_ms, 1.0);
        EXPECT_FLOAT_EQ(s.stats.delay_ms(), 15.0f);
    }
}

TEST(RenderStatisticsTest, WaitsWithoutPresentCountTowardsThePresentedFrames) {
    StatisticsScript s;
    s.stats.add_wait(500ms); // a pass that presented nothing
    s.now += 500ms;
    const PresentOutcome out = s.run(Pass{600ms, 0ms, 0ms, 0ms, 1ms});
    ASSERT_TRUE(out.period.has_value());
    EXPECT_DOUBLE_EQ(out.period->wait_ms, 1100.0);
    EXPECT_EQ(out.period->passes, 1u);
    EXPECT_NEAR(out.period->rate, 1.0 / 1.1, 1e-9);
}

TEST(RenderStatisticsTest, FiguresArePublishedUnderTheStateLock) {
    auto state = std::make_shared<SharedState>(Settings{}, TimePoint{}, Event::create());
    PresentOutcome out;
    out.delay_ms = 12.5f;
    publish_figures(*state, out);
    EXPECT_EQ(state->state().lock()->delay_ms, 12.5f);
    EXPECT_EQ(state->state().lock()->shown_fps, 0.0f);
    out.delay_ms.reset();
    out.period = PeriodFigures{};
    out.period->rate = 29.97;
    publish_figures(*state, out);
    EXPECT_FLOAT_EQ(state->state().lock()->shown_fps, 29.97f);
    EXPECT_EQ(state->state().lock()->delay_ms, 12.5f);
}

} // namespace
} // namespace ls

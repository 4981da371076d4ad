/*
 * Sums up the timings of each presenting pass in milliseconds and closes two independent windows
 * from inside presented(): a delay average after more than 500 ms and a set of period figures
 * after at least one second. No timer is involved, so a window closes at the first present that
 * finds it overdue, and without presents no figures come out. Waits and skipped frames gather
 * between presents until the period closes. The two optionals of the outcome then tell
 * publish_figures() what is new, and format_log_line() turns one period into text.
 */
#include "render/statistics.h"

#include "render/text_append.h"

#include <algorithm>
#include <chrono>

namespace ls {
namespace {

double ms(Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

// The frequency is raised to at least 1 because presented() divides by it.
RenderStatistics::RenderStatistics(TimePoint start, std::int64_t perf_frequency)
    : frequency_(std::max<std::int64_t>(perf_frequency, 1)), period_start_(start), delay_start_(start) {}

void RenderStatistics::add_wait(Duration waited) { wait_ms_ += ms(waited); }

PresentOutcome RenderStatistics::presented(const PresentTiming& t, std::optional<std::int64_t> new_frame_arrival,
                                           std::int64_t counter_now) {
    PresentOutcome out;
    // The spans overlap. With pass_start 0, draw_start 2, present_start 5 and present_end 9 ms,
    // this adds 2 to convert, 7 to draw and 4 to present, and the longest candidate is 9. Draw
    // contains present, so the two must not be added together.
    convert_ms_ += ms(t.draw_start - t.pass_start);
    draw_ms_ += ms(t.present_end - t.draw_start);
    present_ms_ += ms(t.present_end - t.present_start);
    longest_ms_ = std::max(longest_ms_, ms(t.present_end - t.pass_start));
    ++passes_;

    const TimePoint now = t.present_end;
    if (new_frame_arrival) {
        ++shown_;
        // Ticks become milliseconds: at a frequency of 10,000,000, a difference of 150,000 ticks
        // gives 15 ms.
        const double delay = static_cast<double>(counter_now - *new_frame_arrival) * 1000.0 /
                             static_cast<double>(frequency_);
        delay_sum_ms_ += delay;
        ++delay_count_;
        // Checked only when a new frame was shown, so the count is at least 1 at the division.
        if (now - delay_start_ > std::chrono::milliseconds(500)) {
            delay_ms_ = static_cast<float>(delay_sum_ms_ / static_cast<double>(delay_count_));
            out.delay_ms = delay_ms_;
            delay_sum_ms_ = 0.0;
            delay_count_ = 0;
            delay_start_ = now;
        }
    }

    const Duration elapsed = now - period_start_;
    if (elapsed >= std::chrono::seconds(1)) {
        const double passes = static_cast<double>(std::max<std::uint64_t>(passes_, 1));
        PeriodFigures f;
        // Divides by the time that really passed: 66 frames in 1.1 s give 60 per second.
        f.rate = static_cast<double>(shown_) / std::chrono::duration<double>(elapsed).count();
        f.skipped = skipped_;
        f.passes = passes_;
        f.wait_ms = wait_ms_ / passes;
        f.convert_ms = convert_ms_ / passes;
        f.draw_ms = draw_ms_ / passes;
        f.present_ms = present_ms_ / passes;
        f.longest_ms = longest_ms_;
        out.period = f;
        wait_ms_ = convert_ms_ = draw_ms_ = present_ms_ = longest_ms_ = 0.0;
        passes_ = shown_ = skipped_ = 0;
        period_start_ = now;
    }
    return out;
}

void publish_figures(SharedState& state, const PresentOutcome& outcome) {
    if (outcome.delay_ms) state.state().lock()->delay_ms = *outcome.delay_ms;
    if (outcome.period) state.state().lock()->shown_fps = static_cast<float>(outcome.period->rate);
}

void format_log_line(std::string& out, std::string_view adapter_name, const PeriodFigures& f,
                     const ClientSize& client, bool hdr_output, float delay_ms) {
    const auto n = [](double v, int decimals) { return NumberText(v, decimals, Language::English); };
    out.clear();
    out.append(adapter_name);
    out.append(" | angezeigt ").append(n(f.rate, 1)).append("/s | übersprungen ").append(NumberText(f.skipped));
    out.append(" | Durchläufe ").append(NumberText(f.passes));
    out.append(" | warten ").append(n(f.wait_ms, 2));
    out.append(" ms | umrechnen ").append(n(f.convert_ms, 2));
    out.append(" ms | zeichnen ").append(n(f.draw_ms, 2));
    out.append(" ms (davon Present ").append(n(f.present_ms, 2));
    out.append(") | längster ").append(n(f.longest_ms, 2));
    out.append(" ms | Fenster ").append(NumberText(client.width)).append("x").append(NumberText(client.height));
    out.append(" | HDR-Ausgabe ").append(hdr_output ? "true" : "false");
    out.append(" | Verzögerung ").append(n(static_cast<double>(delay_ms), 1));
    out.append(" ms\n");
}

} // namespace ls

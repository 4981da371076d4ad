#pragma once
// The render thread's measurements: per-second accumulators, the half-second
// delay average, the figures published for the overlay, and the log line.
// Render thread only.

#include "base/clock.h"
#include "render/shared_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ls {

// The measurement points of one presenting pass.
struct PresentTiming {
    TimePoint pass_start;    // end of the wait
    TimePoint draw_start;    // before the clear
    TimePoint present_start; // before Present
    TimePoint present_end;   // after Present returned
};

// The figures of one log period; averages are per present.
struct PeriodFigures {
    double rate = 0.0; // frames shown per second
    std::uint64_t skipped = 0;
    std::uint64_t passes = 0;
    double wait_ms = 0.0;
    double convert_ms = 0.0;
    double draw_ms = 0.0;
    double present_ms = 0.0;
    double longest_ms = 0.0;
};

struct PresentOutcome {
    std::optional<float> delay_ms;       // a new half-second average to publish
    std::optional<PeriodFigures> period; // a log period ended
};

class RenderStatistics {
public:
    RenderStatistics(TimePoint start, std::int64_t perf_frequency);

    // Every pass, with the time it spent waiting.
    void add_wait(Duration waited);
    // A converted frame was replaced before any present showed it.
    void add_skipped() { ++skipped_; }
    // After every successful present. new_frame_arrival: the arrival of the
    // frame this present showed for the first time (none for a second field,
    // a settings change or the overlay alone); counter_now is read after the
    // present returned.
    PresentOutcome presented(const PresentTiming& timing, std::optional<std::int64_t> new_frame_arrival,
                             std::int64_t counter_now);

    float delay_ms() const { return delay_ms_; } // as last published

private:
    std::int64_t frequency_;
    // Per log period.
    TimePoint period_start_;
    double wait_ms_ = 0.0;
    double convert_ms_ = 0.0;
    double draw_ms_ = 0.0;
    double present_ms_ = 0.0;
    double longest_ms_ = 0.0;
    std::uint64_t passes_ = 0;
    std::uint64_t shown_ = 0;
    std::uint64_t skipped_ = 0;
    // Per half second.
    TimePoint delay_start_;
    double delay_sum_ms_ = 0.0;
    std::uint64_t delay_count_ = 0;
    float delay_ms_ = 0.0f;
};

// Writes the published figures under the state lock, each in its own short
// critical section.
void publish_figures(SharedState& state, const PresentOutcome& outcome);

// One log line, German words whatever the language, "." as decimal point,
// ending in a line feed. Written into out (cleared first).
void format_log_line(std::string& out, std::string_view adapter_name, const PeriodFigures& figures,
                     const ClientSize& client, bool hdr_output, float delay_ms);

} // namespace ls

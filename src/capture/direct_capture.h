#pragma once
// The direct route: a thread ("aufnahme-direkt") that takes frames straight from
// a Magewell Pro Capture card through the vendor library, letting the card write
// the frame it is filling now into a pooled buffer and report every 64 lines.

#include "base/channel.h"
#include "base/clock.h"
#include "base/event.h"
#include "capture/capture_commands.h"
#include "capture/capture_shared.h"
#include "capture/capture_status.h"
#include "capture/direct_params.h"
#include "capture/frame.h"
#include "capture/magewell_library.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ls {

// The one message of the start channel: absent failure = the run is capturing.
struct DirectStart {
    std::optional<DirectStatus> failure; // No(reason) or Failed(text)
};

class DirectRun {
public:
    virtual ~DirectRun() = default; // stops the run if still running
    // Sets the stop flag and waits for the thread to end (about 250 ms plus the
    // library call in progress). Called by the capture thread only.
    virtual void stop() = 0;
};

// Time sources of the direct thread and how it waits for the card's events.
// Tests run them on the simulated card's own time (sim::SimCard::wait).
struct DirectClocks {
    std::function<TimePoint()> monotonic = [] { return now(); };                 // statistics window
    std::function<std::int64_t()> counter = [] { return perf_counter(); };       // arrival, line progress
    std::function<std::int64_t()> frequency = [] { return perf_frequency(); };   // of the counter
    // At most `timeout` for `event`; true when it was signalled (consuming the signal).
    std::function<bool(Event&, std::chrono::milliseconds)> wait = [](Event& event, std::chrono::milliseconds timeout) {
        return event.wait(timeout);
    };
};

struct DirectStartOutcome {
    std::unique_ptr<DirectRun> run;     // present on success
    std::optional<DirectStatus> status; // present on failure: No(reason) or Failed(text)
};

// Called by the capture thread: starts the direct thread and waits without time
// limit for its start report (Failed "thread" when it ends without one or cannot
// be created). The library must outlive the run. Frames and status go to
// `shared`; StreamEnded and DirectFailed go to `events`. The direct thread
// calls `clocks`.
DirectStartOutcome start_direct_run(MagewellLibrary& library, std::shared_ptr<CaptureShared> shared,
                                    Sender<CaptureEvent> events, CaptureDevice device, DirectClocks clocks = {});

// Consecutive failures after which a running direct capture gives up.
constexpr int direct_failure_limit = 30;
// Buffers set aside after timeouts (the card may still write into them) at
// which the card's capture is restarted, so that they can be freed.
constexpr std::size_t direct_kept_aside_limit = 3;

} // namespace ls

#pragma once
// The capture thread ("aufnahme"): the single owner of device handling. It
// searches for a device every 2 s while nothing runs, decides between the
// direct route and the Windows route, opens the device, obeys the main thread's
// commands, restarts a run after a read error, the end of the stream or a
// changed Magewell input signal, and publishes everything through
// CaptureShared.
//
// It never blocks longer than 250 ms, except while it waits for the direct
// thread's start report.

#include "base/channel.h"
#include "base/clock.h"
#include "base/thread.h"
#include "capture/capture_commands.h"
#include "capture/capture_shared.h"
#include "capture/magewell_library.h"
#include "capture/media_ports.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ls {

// What the capture thread reaches the system through. `main` wires the
// Windows adapters; tests wire the simulators and a clock they drive by hand.
struct CapturePlatform {
    std::shared_ptr<VideoPlatform> video;     // required
    std::shared_ptr<MagewellLibrary> library; // null: no vendor library at all
    // Monotonic time of the search, restart and signal-check timers and of the
    // reader callback's statistics window.
    std::function<TimePoint()> clock = [] { return now(); };
};

struct CaptureStart {
    std::shared_ptr<CaptureShared> shared;
    Receiver<CaptureCommand> commands;
    std::optional<std::string> device; // requested link; absent = automatic
    double target_rate = 60.0;         // display refresh rate (60 in the console modes)
    RouteMode route = RouteMode::DirectFirst;
};

// Timers of the main loop.
inline constexpr auto search_interval = std::chrono::seconds(2);
inline constexpr auto restart_delay = std::chrono::milliseconds(500);
inline constexpr auto signal_check_interval = std::chrono::seconds(1);
inline constexpr auto command_wait = std::chrono::milliseconds(250);

// Runs the capture loop on the calling thread until Quit or until every
// command sender is gone; the run is stopped before it returns.
void run_capture_loop(CapturePlatform platform, CaptureStart start);

// Starts the loop on a new thread named "aufnahme".
ThreadStart start_capture_thread(CapturePlatform platform, CaptureStart start);

} // namespace ls

#pragma once
// The render thread ("zeichnen"): waits for captured frames, converts each new
// frame, presents it at the first moment the swap chain can take it without
// blocking, keeps the overlay current, reads the picture back for screenshots
// and measures what it does. It owns every graphics object; nothing else
// draws into the window.
//
// Pacing: a picture is presented only when the swap chain's frame-latency
// waitable is signalled, with sync interval 0; a frame overtaken by a newer one
// before it was presented is counted as skipped. Without new frames the loop
// wakes every 100 ms (or on the wake event) and never spins.

#include "audio/sound_shared.h"
#include "base/clock.h"
#include "base/event.h"
#include "base/thread.h"
#include "capture/capture_shared.h"
#include "render/log_file.h"
#include "render/render_ui_port.h"
#include "render/renderer.h"
#include "render/shared_state.h"
#include "shot/shot_ports.h"
#include "texts/texts.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace ls {

// What the render thread reaches the system through. `main` wires the
// Windows adapters; tests wire the recording renderer, a clock and a wait
// they drive by hand.
struct RenderPlatform {
    std::shared_ptr<GraphicsPlatform> graphics; // required
    std::shared_ptr<RenderUiPort> ui;           // required
    // Where screenshot workers save and copy the picture; none: every
    // screenshot fails.
    std::shared_ptr<ShotPlatform> shot;
    // Monotonic time of the loop's timers (monitor check, signal message,
    // field deadline, creation retry, statistics, overlay fades).
    std::function<TimePoint()> clock = [] { return now(); };
    // The performance counter that frame arrivals are stamped with, and its
    // frequency (0: perf_frequency()).
    std::function<std::int64_t()> counter = [] { return perf_counter(); };
    std::int64_t counter_frequency = 0;
    // Waits for any of the events; wait_any's contract.
    std::function<std::optional<std::size_t>(std::span<Event* const>, std::chrono::milliseconds)> wait =
        [](std::span<Event* const> events, std::chrono::milliseconds timeout) { return wait_any(events, timeout); };
    // The statistics log, or null when logging is off.
    std::function<std::unique_ptr<LogSink>()> open_log = [] { return ls::open_log(); };
};

struct RenderStart {
    std::shared_ptr<SharedState> state;
    std::shared_ptr<CaptureShared> capture;
    std::shared_ptr<SoundShared> sound;
    Language language = Language::English;
};

// Timers of the loop.
inline constexpr auto render_idle_wait = std::chrono::milliseconds(100);
inline constexpr auto render_create_retry = std::chrono::milliseconds(500);
inline constexpr auto hdr_monitor_check_interval = std::chrono::seconds(2);
inline constexpr auto signal_message_refresh = std::chrono::milliseconds(250);
// A screenshot asked for while frames arrive but before the renderer has a
// picture (re-created after a device loss, or not yet creatable) waits this
// long for the next frame; without frames arriving it fails at once.
inline constexpr auto screenshot_picture_wait = std::chrono::milliseconds(500);

// The delay before the second field of an interlaced frame: half a frame
// period at the rate in effect, clamped to 10…120 frames per second (0 when
// the rate has no denominator, 30 when no format is in effect).
Duration second_field_delay(const std::optional<NativeFormat>& current);

// Runs the loop on the calling thread until quit; drops the renderer, answers
// a screenshot request still waiting for a picture with failure, waits for the
// screenshot workers it started (so no file is left half-written by a process
// that ends), tells the UI thread (render_finished) and closes the log before
// it returns.
void run_render_loop(RenderPlatform platform, RenderStart start);

// Starts the loop on a new thread named "zeichnen" in COM's multithreaded
// apartment.
ThreadStart start_render_thread(RenderPlatform platform, RenderStart start);

} // namespace ls

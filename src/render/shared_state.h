#pragma once
// What the UI thread tells the render thread (SharedState). The record owns
// its locks; a guarded field is reachable only through its lock. It is created
// by the main thread before any worker starts and held by std::shared_ptr; the
// last holder frees it.
//
// Lock order: the render thread, while it builds the overlay, holds the state
// lock of SharedState and takes the status lock of SoundShared inside it. No
// code takes them in the other order, and no other locks nest.

#include "base/clock.h"
#include "base/event.h"
#include "base/guarded.h"
#include "settings/settings_model.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ls {

// The display choices the render thread applies: sharp from the settings, the
// other five from the shown device's entry (all "auto" without one).
struct RenderChoices {
    bool sharp = false;
    RangeChoice range = RangeChoice::Auto;
    Matrix matrix = Matrix::Auto;
    Transfer hdr = Transfer::Auto;
    DeinterlaceChoice deinterlace = DeinterlaceChoice::Auto;
    AspectChoice aspect = AspectChoice::Auto;
    bool operator==(const RenderChoices&) const = default;
};

// A short message drawn over the picture; the render thread drops it once it
// has been shown long enough, counted from set_at.
struct Notice {
    std::string text;
    TimePoint set_at;
    bool operator==(const Notice&) const = default;
};

// Everything behind the state lock of SharedState, grouped by writer.
struct StateFields {
    // UI thread.
    std::string device_label;        // housekeeping tick, with the window title
    std::optional<Notice> notice;    // set_notice; the render thread removes it
    double refresh_hz = 0.0;         // start-up, display change, every 8th tick
    bool sharp = false;              // push_render_choices
    RangeChoice range = RangeChoice::Auto;                   // push_render_choices
    Matrix matrix = Matrix::Auto;                            // push_render_choices
    Transfer hdr = Transfer::Auto;                           // push_render_choices
    DeinterlaceChoice deinterlace = DeinterlaceChoice::Auto; // push_render_choices
    AspectChoice aspect = AspectChoice::Auto;                // push_render_choices
    bool info = false;               // info toggle
    bool tearing = false;            // menu
    bool fullscreen = false;         // full-screen switch

    // Start-up only (main thread, before the render thread exists).
    TimePoint hint_until;            // until then the first-start hint is drawn

    // Render thread (its own colour line and statistics).
    std::string colour_text;
    float shown_fps = 0.0f;
    float delay_ms = 0.0f;
};

// The client rectangle as GetClientRect reports it.
struct ClientRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const ClientRect&) const = default;
};

// Behind the size lock of SharedState. Never below 1 × 1.
struct ClientSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const ClientSize&) const = default;
};

class SharedState {
public:
    // Main thread, before any worker starts. sharp, info and tearing come from
    // the settings; the render choices stay "auto" until the first
    // push_render_choices. The wake event must not be null; it is owned from
    // here on.
    SharedState(const Settings& settings, TimePoint hint_until, std::unique_ptr<Event> wake_event);

    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    // The state lock.
    Guarded<StateFields, LockNesting::Outer>& state() { return state_; }
    // The render thread waits on it together with the frame event.
    Event& wake_event() { return *wake_event_; }

    // --- UI thread; each signals the wake event unless said otherwise.

    // Stores the window DPI (below 97, including 0 from a failed query, counts
    // as 96) and the client size, at least 1 × 1 (a minimised window is 0 wide).
    void publish_window_size(const ClientRect& client, std::uint32_t window_dpi);
    // WM_DPICHANGED: stores the DPI with the same floor.
    void set_dpi(std::uint32_t window_dpi);
    // Replaces any notice shown; its display time starts again.
    void set_notice(std::string text, TimePoint set_at);
    void set_notice(std::string text) { set_notice(std::move(text), now()); }
    // Stores the choices of the device shown.
    void push_render_choices(const RenderChoices& choices);
    // Does not signal: the overlay picks it up with its next frame.
    void set_refresh_rate(double hz);
    void request_screenshot();
    void quit();
    void wake();

    // --- Readers.
    ClientSize client_size();                                                      // render thread, menu
    std::uint32_t dpi() const { return dpi_.load(std::memory_order_relaxed); }     // render thread
    bool quit_requested() const { return quit_.load(std::memory_order_relaxed); }  // render thread
    // Render thread: takes and clears the request in one exchange.
    bool take_screenshot_request() { return screenshot_request_.exchange(false, std::memory_order_relaxed); }
    // Render thread writes once it knows what the swap chain can do; the menu reads.
    void set_tearing_supported(bool supported) { tearing_supported_.store(supported, std::memory_order_relaxed); }
    bool tearing_supported() const { return tearing_supported_.load(std::memory_order_relaxed); }

    static std::uint32_t floor_dpi(std::uint32_t window_dpi) { return window_dpi < 97 ? 96 : window_dpi; }

private:
    Guarded<StateFields, LockNesting::Outer> state_;
    std::unique_ptr<Event> wake_event_;              // UI thread signals, render thread waits
    Guarded<ClientSize> size_;                       // size lock; UI thread writes
    std::atomic<std::uint32_t> dpi_{96};             // UI thread writes
    std::atomic<bool> quit_{false};                  // UI thread writes, once
    std::atomic<bool> screenshot_request_{false};    // UI thread sets, render thread clears
    std::atomic<bool> tearing_supported_{false};     // render thread writes
};

} // namespace ls

#pragma once
// The records the UI thread shares with the render thread (SharedState) and
// with the sound and render threads (SoundShared), and the UI thread's own
// record behind the main window (WindowContext). Each shared record owns its
// locks; a guarded field is reachable only through its lock. Both shared
// records are created by the main thread before any worker starts and are held
// by std::shared_ptr; the last holder frees them.
//
// Lock order: the render thread, while it builds the overlay, holds the state
// lock of SharedState and takes the status lock of SoundShared inside it. No
// code takes them in the other order, and no other locks nest.

#include "audio/sound_types.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/event.h"
#include "base/guarded.h"
#include "base/thread.h"
#include "capture/capture_commands.h"
#include "capture/capture_shared.h"
#include "main/settings_model.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ls {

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
    Guarded<StateFields>& state() { return state_; }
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
    // Stores sharp from the settings and the five per-device choices of the
    // device shown (all "auto" when there is none or it has no entry).
    void push_render_choices(const Settings& settings, const std::optional<std::string>& current_device);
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
    Guarded<StateFields> state_;
    std::unique_ptr<Event> wake_event_;              // UI thread signals, render thread waits
    Guarded<ClientSize> size_;                       // size lock; UI thread writes
    std::atomic<std::uint32_t> dpi_{96};             // UI thread writes
    std::atomic<bool> quit_{false};                  // UI thread writes, once
    std::atomic<bool> screenshot_request_{false};    // UI thread sets, render thread clears
    std::atomic<bool> tearing_supported_{false};     // render thread writes
};

// Behind the status lock of SoundShared; only the sound thread writes.
struct SoundStatusBlock {
    std::optional<SoundEndpoint> source; // capture endpoint of the last open attempt
    std::optional<SoundEndpoint> output; // output endpoint that was opened
    SoundStatus status;                  // Starting at creation
    float buffer_ms = 0.0f;              // sound waiting in the output buffer
};

class SoundShared {
public:
    // Main thread, before any worker starts: volume (clamped) and mute from the
    // settings.
    explicit SoundShared(const Settings& settings);
    SoundShared(float volume, bool muted);

    SoundShared(const SoundShared&) = delete;
    SoundShared& operator=(const SoundShared&) = delete;

    // The status lock. The sound thread holds it through a whole open attempt.
    Guarded<SoundStatusBlock>& status() { return status_; }

    // UI thread writes; the sound thread reads once per packet, the menu reads.
    // No lock.
    float volume() const;
    void set_volume(float volume); // clamped like the start value
    bool muted() const { return muted_.load(std::memory_order_relaxed); }
    void set_muted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }

    // 0.0 to 1.0; a value that is no number gives 1.0, the default volume.
    static float clamp_volume(float volume);

private:
    Guarded<SoundStatusBlock> status_;
    std::atomic<std::uint32_t> volume_bits_; // float bits; UI thread writes
    std::atomic<bool> muted_;                // UI thread writes
};

// A worker reached through its command channel, with its thread.
template <class Message>
struct WorkerLink {
    Sender<Message> sender;
    Thread thread;
};

// The 44-byte WINDOWPLACEMENT, field for field.
struct WindowPlacement {
    struct Point {
        std::int32_t x = 0;
        std::int32_t y = 0;
        bool operator==(const Point&) const = default;
    };
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t show_cmd = 0;
    Point min_position;
    Point max_position;
    ClientRect normal_position;
    bool operator==(const WindowPlacement&) const = default;
};
static_assert(sizeof(WindowPlacement) == 44);

// The UI thread's record behind the main window (GWLP_USERDATA). Created by the
// main thread at start-up, freed after the message loop; only the UI thread
// touches it, so nothing in it is locked.
struct WindowContext {
    WindowContext(Settings live_settings, bool dark_theme, TimePoint start);

    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    // Absent once the worker has been stopped.
    std::optional<WorkerLink<CaptureCommand>> capture_link;
    std::optional<WorkerLink<SoundRequest>> sound_link;
    std::string last_title;                           // last text given to SetWindowTextW
    Settings settings;                                // the only live copy
    std::optional<std::string> current_device;        // link of the device shown
    std::optional<WindowPlacement> saved_placement;   // remembered on entering full screen
    TimePoint last_mouse_move;
    std::optional<TimePoint> dirty_since;             // first unsaved settings change
    std::shared_ptr<SharedState> shared;
    std::shared_ptr<CaptureShared> capture_shared;
    std::shared_ptr<SoundShared> sound_shared;
    void* window = nullptr;                           // the HWND
    std::uint32_t tick = 0;                           // housekeeping ticks, wraps
    bool dark = true;
    bool cursor_hidden = false;

    // Queue a message for the worker; false (and nothing sent) once it has been
    // stopped. Never blocks.
    bool send_capture(CaptureCommand command);
    bool send_sound(SoundRequest request);
    // Send the quit message, drop the sending end, wait for the thread, mark
    // the link absent. Nothing happens when the link is already absent.
    void stop_capture();
    void stop_sound();
    // Capture first, then sound: the order of the close handling.
    void stop_workers();
};

} // namespace ls

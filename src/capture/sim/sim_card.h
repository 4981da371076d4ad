#pragma once
// A simulated Magewell Pro Capture card behind the same function table as the
// vendor library (mw::Api), and a simulated library loader that finds it.
//
// The card has channels with device paths, a family, an input signal (state,
// size, frame duration, interlace, aspect, colour format), an optional HDR
// InfoFrame and a frame clock: while a channel captures, every frame period
// raises the frame-buffering notification, and a capture request is written in
// steps of 64 lines as the lines of the frame arrive, each step signalling the
// capture event and advancing the capture status. Fault knobs make calls fail,
// refuse P010, hang or complete late, or change the signal while it runs.
//
// The card's time is the steady clock, or a clock of its own that moves only
// while the direct thread waits (CardTime::Stepped): the card then does nothing
// between two waits, and a run goes the same way however loaded the machine is.
//
// Thread-safe: a test turns knobs while the direct thread calls the table. The
// table functions are plain function pointers, so they act on the newest live
// SimCard of the process (none: a library with no channels). Writes into a
// capture buffer happen only between the capture call and the stop or close of
// that channel, which waits for a write in progress.

#include "base/clock.h"
#include "base/event.h"
#include "capture/library_loader.h"
#include "capture/magewell_api.h"
#include "capture/sim/sim_library_loader.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls::sim {

enum class CardFamily : std::uint16_t { Pro = 0, Eco = 1, Other = 2 };

struct CardSignal {
    std::int32_t state = 3; // 0 none, 1 unsupported, 2 locking, 3 locked
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    std::int32_t frame_duration = 166'667; // 100 ns
    bool interlaced = false;
    std::int32_t aspect_x = 16;
    std::int32_t aspect_y = 9;
    std::int32_t color_format = 3;
};

// Signals that tests use often.
CardSignal signal_of(std::int32_t width, std::int32_t height, double fps, std::int32_t color_format = 3);
inline CardSignal no_signal() {
    CardSignal s;
    s.state = 0;
    return s;
}

// Result codes the card answers with (0 = success).
namespace card_result {
constexpr mw::Result bad_handle = 1;
constexpr mw::Result not_running = 2;
constexpr mw::Result unsupported_format = 3;
constexpr mw::Result bad_size = 4;
constexpr mw::Result bad_buffer = 5;
constexpr mw::Result failed = 6;
} // namespace card_result

// Bit the card raises for a signal change (one of mw::notify_signal_changed).
constexpr std::uint64_t notify_bit_signal = 0x20;

// The 28 arguments of one capture call, as passed (pointers as addresses).
struct CaptureCall {
    std::vector<std::int64_t> args;
};

enum class CardTime {
    Real,    // the steady clock; a thread of the card's own moves the frames along
    Stepped, // the card's own clock, moved by wait() from one thing the card does to the next
};

class SimCard {
public:
    explicit SimCard(CardTime time = CardTime::Real); // becomes the card behind the simulated table
    ~SimCard(); // stops writing; the previous live card (if any) takes over
    SimCard(const SimCard&) = delete;
    SimCard& operator=(const SimCard&) = delete;

    static const mw::Api& api(); // the complete table
    // A loader whose program directory holds a LibMWCapture.dll exporting api().
    static std::shared_ptr<LibraryLoader> loader();

    // The card's time, and the same as a performance counter (ns since the
    // clock's epoch).
    TimePoint now() const;
    std::int64_t counter() const;
    static constexpr std::int64_t counter_frequency = 1'000'000'000;
    // Waits at most `timeout` of the card's time for `event`, as the direct
    // thread does for the card's events. Real: the event's own wait. Stepped:
    // moves the card's clock to each thing the card does next (raising its
    // notifications and writing its lines then) and returns as soon as the event
    // is signalled, or false once `timeout` of card time has passed; real time
    // passes only a little per step. One thread at a time.
    bool wait(Event& event, std::chrono::milliseconds timeout);

    // Channels are numbered from 0 in the order they were added.
    int add_channel(std::string device_path, CardFamily family = CardFamily::Pro, CardSignal signal = {});
    // Open handles of the channel get a signal-changed notification.
    void set_signal(int channel, CardSignal signal);
    // The HDR InfoFrame's EOTF byte; absent: none. A packet not flagged valid is
    // one the card still holds from an earlier source: readable, but stale.
    void set_hdr_info_frame(int channel, std::optional<std::uint8_t> eotf, bool flagged_valid = true);
    void set_top_field_first(int channel, bool top_first);
    // What the input shows: the picture number of the frame that starts at a
    // time (the pattern's n). Without it every frame counts one on.
    void set_scene(std::function<std::uint8_t(std::chrono::steady_clock::time_point)> scene);
    // Delay between the last line and the frame being reported complete.
    void set_completion_delay(std::chrono::milliseconds delay);

    // Fault knobs; counts apply to the next calls, -1 = every call.
    void set_init_result(std::int32_t result);
    void fail_open(bool fail);
    void fail_signal_query(bool fail);
    void fail_channel_info(bool fail);
    void fail_info_frame_packet(bool fail);
    void set_start_error(mw::Result code);
    void fail_register_notify(bool fail);
    void refuse_fourcc(std::uint32_t fourcc, bool refuse);
    void fail_captures(int count, mw::Result code);
    // The next captures never complete, or complete `late` after the request
    // (writing the whole frame then), unless the channel is stopped first.
    void hang_captures(int count, std::optional<std::chrono::milliseconds> late = std::nullopt);
    void fail_capture_status(int count);
    void fail_buffer_info(int count);
    void fail_frame_info(bool fail);
    // Off: frames are buffered without the frame-buffering notification.
    void set_frame_notifications(bool on);
    // One frame-buffering notification now, on every capturing handle (also
    // while they are off).
    void raise_frame_notification();

    // Observation.
    int open_handles() const;       // opened and not yet closed
    int capturing_handles() const;  // started and not yet stopped
    int notify_registrations() const;
    int notify_status_reads() const;
    int capture_starts() const;     // accepted start calls
    int capture_calls() const;
    std::optional<CaptureCall> last_capture_call() const;
    int frames_written() const;     // captures completed on time
    int late_writes() const;        // hung captures that completed late
    int cancelled_writes() const;   // captures still pending at stop or close
    int hung_writes() const;        // hung captures neither written late nor cancelled
    // Captures requested into memory that an earlier capture, still pending,
    // may write into as well.
    int overlapping_captures() const;
    std::string start_thread_name() const; // name of the thread that last started a capture

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace ls::sim

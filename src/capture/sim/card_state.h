#pragma once
// Inside the simulated card: the state behind SimCard, shared by the card's
// files (sim_card.cpp: the card's clock and knobs; card_table.cpp: the
// function table the direct route calls). Not for the card's users.

#include "capture/sim/card_frames.h"
#include "capture/sim/sim_card.h"

#include "base/event.h"

#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ls::sim {

using SteadyClock = std::chrono::steady_clock;
using Time = SteadyClock::time_point;
using Nanos = std::chrono::nanoseconds;

constexpr std::uint32_t fourcc_nv12 = 0x3231564E; // "NV12"
constexpr std::uint32_t fourcc_p010 = 0x30313050; // "P010"
constexpr int frame_buffers = 4;                  // the card's ring of frame buffers

// One capture request, written as the lines of its frame arrive.
struct Job {
    FrameTarget target;
    std::size_t size = 0; // bytes handed over with the request
    Time frame_start;
    Nanos period{};
    std::int32_t lines_done = 0;
    bool hang = false;
    std::optional<Time> late_at;
    std::uint64_t id = 0;
};

struct Registration {
    std::uintptr_t id = 0;
    void* event = nullptr;
    std::uint64_t mask = 0;
    std::uint64_t bits = 0;
};

// One open channel handle.
struct Handle {
    int channel = 0;
    bool capturing = false;
    void* capture_event = nullptr;
    std::vector<Registration> registrations;
    std::vector<Job> jobs; // requested, not yet complete
    std::uint64_t latest_job = 0;
    std::int32_t status_lines = 0;
    bool status_complete = false;
    Time frame_start;
    Time next_tick;
    std::uint8_t frame_index = 0;
    std::uint8_t sequence = 0;
};

struct ChannelState {
    std::string path;
    CardFamily family = CardFamily::Pro;
    CardSignal signal;
    std::optional<std::uint8_t> eotf;
    bool eotf_flagged = true;
    bool top_field_first = true;
};

Nanos period_of(const CardSignal& signal);
// A fault count: true (and one less) while it lasts; -1 lasts forever.
bool consume(int& count);

struct SimCard::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread worker;
    bool quit = false;

    std::vector<ChannelState> channels;
    std::map<std::uintptr_t, Handle> handles;
    std::uintptr_t next_handle = 0x1000;
    std::uintptr_t next_notify = 0x9000;
    std::uint64_t next_job = 1;
    Nanos completion_delay{};
    std::function<std::uint8_t(Time)> scene; // picture number shown at a frame start; empty: counted

    std::int32_t init_result = 1;
    bool open_fails = false;
    bool signal_query_fails = false;
    bool channel_info_fails = false;
    bool info_frame_packet_fails = false;
    mw::Result start_error = 0;
    bool register_notify_fails = false;
    std::set<std::uint32_t> refused;
    int capture_failures = 0;
    mw::Result capture_failure_code = card_result::failed;
    int hangs = 0;
    std::optional<Nanos> hang_late;
    int capture_status_failures = 0;
    int buffer_info_failures = 0;
    bool frame_info_fails = false;
    bool frame_notifications = true;

    int capture_calls = 0;
    int notify_reads = 0;
    int capture_starts = 0;
    int overlapping_captures = 0;
    std::optional<CaptureCall> last_call;
    int frames_written = 0;
    int late_writes = 0;
    int cancelled_writes = 0;
    std::string start_thread;

    // Stepped time: the card's clock, moved only by wait_stepped().
    const bool stepped;
    Time stepped_now;

    // Starts the card's clock, once every member above is initialised.
    explicit Impl(CardTime time);
    void shutdown();
    // Waits for `event` on stepped time (SimCard::wait). Takes `mutex` itself.
    bool wait_stepped(Event& event, Nanos timeout);

    // The rest is called with `mutex` held.
    Handle* find(mw::Channel channel);
    // Raises a notification bit on every registration of the handle that asks for it.
    void raise(Handle& handle, std::uint64_t bit);
    // Advances one job to `now`; true once it is complete. `next` is lowered to
    // the time the job next needs attention.
    bool advance(Handle& handle, Job& job, Time now, Time& next);
    // Stops the handle's capture; pending writes are cancelled.
    void stop_capture(Handle& handle);
    // The card's time now.
    Time clock() const;
    // Moves every capturing handle and its jobs along to `now`; the time of the
    // next thing the card will do (at most 50 ms ahead).
    Time process(Time now);

private:
    void run();
};

// The card behind the table: the newest live one (none: a library with no channels).
std::shared_ptr<SimCard::Impl> current_card();
void register_card(std::shared_ptr<SimCard::Impl> card);
void unregister_card(const std::shared_ptr<SimCard::Impl>& card);

// The function table (card_table.cpp) and its entries by exported name.
const mw::Api& card_table();
void* card_export(const std::string& name);

} // namespace ls::sim

/*
 * Moves a simulated card forward in time. process() is the single step: it starts due frames on
 * each capturing handle, lets advance() write the lines that have arrived for each pending job,
 * and returns the time of the next thing to do. Either run() calls it from a worker thread that
 * sleeps until that time, or wait_stepped() calls it on the waiting thread and jumps the card's
 * own clock there. The setters and counters share one Impl and its mutex with these steps. Helpers
 * that take a Handle or Job do not lock, so their caller must hold that mutex.
 */
#include "capture/sim/card_state.h"

#include "base/event.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace ls::sim {

// Converts units of 100 ns to nanoseconds: 166'667 becomes 16,666,700 ns. The clamp keeps the
// period between 1 ms and 1 s, so a zero or negative duration cannot stall the frame clock.
Nanos period_of(const CardSignal& signal) {
    const std::int64_t duration = std::clamp<std::int64_t>(signal.frame_duration, 10'000, 10'000'000);
    return Nanos(duration * 100);
}

// Zero means off, a positive count is used up by one per call, and a negative count is left as it
// is, so it fires every time.
bool consume(int& count) {
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}

// 60 fps gives 10,000,000 / 60, rounded to 166,667. The rate must be positive. Fields not set here
// keep their defaults: locked, progressive, 16:9.
CardSignal signal_of(std::int32_t width, std::int32_t height, double fps, std::int32_t color_format) {
    CardSignal signal;
    signal.width = width;
    signal.height = height;
    signal.frame_duration = static_cast<std::int32_t>(std::lround(10'000'000.0 / fps));
    signal.color_format = color_format;
    return signal;
}

// ---- the card's clock ----

SimCard::Impl::Impl(CardTime time) : stepped(time == CardTime::Stepped), stepped_now(SteadyClock::now()) {
    // A stepped card gets no thread, so shutdown() later finds nothing to join.
    if (!stepped) worker = std::thread([this] { run(); });
}

// Pending jobs are dropped under the lock, so no write into their buffers can follow. The lock
// must be released before the join, because run() needs the mutex to wake up and see quit.
void SimCard::Impl::shutdown() {
    {
        std::lock_guard lock(mutex);
        quit = true;
        for (auto& [id, handle] : handles) {
            cancelled_writes += static_cast<int>(handle.jobs.size());
            handle.jobs.clear();
        }
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

// The channel pointer serves only as a number to look up and is not dereferenced. Null means no
// such handle is open; the result points into the map, so use it only while holding the mutex.
Handle* SimCard::Impl::find(mw::Channel channel) {
    auto it = handles.find(reinterpret_cast<std::uintptr_t>(channel));
    return it == handles.end() ? nullptr : &it->second;
}

// Bits are OR-ed in, so two notifications of one kind before the bits are cleared leave a single
// bit, although the event is signalled both times.
void SimCard::Impl::raise(Handle& handle, std::uint64_t bit) {
    for (Registration& r : handle.registrations) {
        if (!(r.mask & bit)) continue;
        r.bits |= bit;
        Event::signal_native(r.event);
    }
}

void SimCard::Impl::stop_capture(Handle& handle) {
    handle.capturing = false;
    handle.capture_event = nullptr;
    cancelled_writes += static_cast<int>(handle.jobs.size());
    handle.jobs.clear();
}

// Returns true when the job is finished and can be removed. Otherwise it lowers next to the time
// the job needs attention, except for a hang without a late time, which stays pending until its
// jobs are cleared.
bool SimCard::Impl::advance(Handle& handle, Job& job, Time now, Time& next) {
    auto report = [&](std::int32_t lines, bool complete) {
        // An older job that is still pending signals the event too, but must not overwrite the
        // status of the newest request.
        if (job.id == handle.latest_job) {
            handle.status_lines = lines;
            handle.status_complete = complete;
        }
        Event::signal_native(handle.capture_event);
    };
    if (job.hang) {
        if (!job.late_at) return false;
        if (now < *job.late_at) {
            next = std::min(next, *job.late_at);
            return false;
        }
        write_pattern_rows(job.target, job.lines_done, job.target.height);
        job.lines_done = job.target.height;
        ++late_writes;
        report(job.target.height, true);
        return true;
    }
    const Nanos elapsed = std::chrono::duration_cast<Nanos>(now - job.frame_start);
    // Lines arrive evenly over the period: with 1080 lines in 16,666,700 ns, 5 ms gives 323, which
    // the steps of 64 below cut to 320. A frame start still ahead gives a negative value, clamped
    // to 0.
    std::int64_t arrived = job.period.count() > 0 ? elapsed.count() * job.target.height / job.period.count() : job.target.height;
    arrived = std::clamp<std::int64_t>(arrived, 0, job.target.height);
    std::int32_t reach = static_cast<std::int32_t>(arrived);
    // The full height is exempt from rounding: 1080 is 16 steps of 64 plus 56 lines, and those
    // last 56 would otherwise never be written.
    if (reach < job.target.height) reach -= reach % mw::progress_lines;
    if (reach > job.lines_done) {
        write_pattern_rows(job.target, job.lines_done, reach);
        job.lines_done = reach;
        // Reaching the last line is not reported here; that waits for the completion delay below.
        if (reach < job.target.height) report(reach, false);
    }
    if (job.lines_done < job.target.height) {
        const std::int64_t target = std::min<std::int64_t>(job.lines_done + mw::progress_lines, job.target.height);
        // Rounded up: at that time the lines have arrived.
        const std::int64_t height = job.target.height;
        // From 320 lines the target is 384, due after 5,925,938 ns. One nanosecond earlier only
        // 383 lines count, which would round back to 320 and waste the pass.
        next = std::min(next, job.frame_start + Nanos((job.period.count() * target + height - 1) / height));
        return false;
    }
    const Time complete_at = job.frame_start + job.period + completion_delay;
    if (now < complete_at) {
        next = std::min(next, complete_at);
        return false;
    }
    ++frames_written;
    report(job.target.height, true);
    return true;
}

Time SimCard::Impl::clock() const { return stepped ? stepped_now : SteadyClock::now(); }

// Looks again after 50 ms at the latest, even when nothing is due. Each call starts at most one
// frame per handle.
Time SimCard::Impl::process(Time now) {
    Time next = now + std::chrono::milliseconds(50);
    for (auto& [id, handle] : handles) {
        if (!handle.capturing) continue;
        const CardSignal& signal = channels[static_cast<std::size_t>(handle.channel)].signal;
        const Nanos period = period_of(signal);
        if (signal.state == mw::signal_locked) {
            if (handle.next_tick <= now) {
                handle.frame_index = static_cast<std::uint8_t>((handle.frame_index + 1) % frame_buffers);
                // The scene is asked for the frame's scheduled start, not the current time, so a
                // late pass still shows the right picture. The plain count wraps from 255 to 0.
                handle.sequence = scene ? scene(handle.next_tick) : static_cast<std::uint8_t>(handle.sequence + 1);
                handle.frame_start = handle.next_tick;
                handle.next_tick += period;
                // Missed frames are skipped, not replayed in a burst: with a 16.7 ms period, a
                // tick due at 0 but handled at 40 ms starts one frame and sets the next tick to
                // 56.7 ms.
                if (handle.next_tick <= now) handle.next_tick = now + period; // fell behind
                if (frame_notifications) raise(handle, mw::notify_frame_buffering);
            }
            next = std::min(next, handle.next_tick);
        } else {
            // Without a lock the tick keeps moving ahead, one period past the latest pass, so
            // frames do not pile up while the signal is away.
            handle.next_tick = now + period;
        }
        // clang 14 (the fuzz build) cannot capture a structured binding in a lambda.
        auto& current = handle;
        // Runs with or without a locked signal, so captures already requested still finish after
        // the signal is lost.
        std::erase_if(current.jobs, [&](Job& job) { return advance(current, job, now, next); });
    }
    return next;
}

void SimCard::Impl::run() {
    std::unique_lock lock(mutex);
    while (!quit) {
        const Time next = process(SteadyClock::now());
        // The mutex is released while sleeping, which is when other threads get in. An early or
        // spurious wake-up does no harm, since process() works from the time alone.
        wake.wait_until(lock, next);
    }
}

bool SimCard::Impl::wait_stepped(Event& event, Nanos timeout) {
    Time deadline;
    {
        std::lock_guard lock(mutex);
        deadline = stepped_now + timeout;
    }
    for (;;) {
        Time now, next;
        {
            // Whatever is due now first (a capture just requested, a knob just
            // turned), so that the event below sees it.
            std::lock_guard lock(mutex);
            now = stepped_now;
            next = process(now);
        }
        // Checked before the deadline, so an event raised exactly at the deadline still counts,
        // and a zero timeout still gets one full pass.
        if (event.wait(std::chrono::milliseconds(0))) return true;
        if (now >= deadline) return false;
        {
            std::lock_guard lock(mutex);
            // Never jumps past the deadline, and moves at least 1 ns so that the loop cannot stand
            // still when next is not later than now.
            stepped_now = std::max(std::min(next, deadline), now + Nanos(1));
        }
        // Card time runs faster than real time, but not flat out: the test
        // thread gets its turns and the machine stays usable.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

SimCard::SimCard(CardTime time) : impl_(std::make_shared<Impl>(time)) { register_card(impl_); }

SimCard::~SimCard() {
    // Unregistering comes first, so that the table stops choosing this card before its worker is
    // stopped. The join must precede the end of Impl, which the worker uses through a plain
    // pointer.
    unregister_card(impl_);
    impl_->shutdown();
}

const mw::Api& SimCard::api() { return card_table(); }

TimePoint SimCard::now() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->clock();
}

std::int64_t SimCard::counter() const {
    return std::chrono::duration_cast<Nanos>(now().time_since_epoch()).count();
}

bool SimCard::wait(Event& event, std::chrono::milliseconds timeout) {
    if (!impl_->stepped) return event.wait(timeout);
    return impl_->wait_stepped(event, timeout);
}

std::shared_ptr<LibraryLoader> SimCard::loader() {
    auto loader = std::make_shared<SimLibraryLoader>();
    loader->add_library(*loader->program_directory() + "LibMWCapture.dll");
    return loader;
}

int SimCard::add_channel(std::string device_path, CardFamily family, CardSignal signal) {
    std::lock_guard lock(impl_->mutex);
    impl_->channels.push_back(ChannelState{std::move(device_path), family, signal, std::nullopt, true});
    return static_cast<int>(impl_->channels.size() - 1);
}

void SimCard::set_signal(int channel, CardSignal signal) {
    {
        std::lock_guard lock(impl_->mutex);
        // An index that was never added, negative ones included, makes at() throw before any
        // handle is notified.
        impl_->channels.at(static_cast<std::size_t>(channel)).signal = signal;
        for (auto& [id, handle] : impl_->handles) {
            if (handle.channel == channel) impl_->raise(handle, notify_bit_signal);
        }
    }
    // Wakes the worker so that it plans with the new frame period at once instead of sleeping out
    // its old wait. A stepped card has no one waiting here and picks the change up on its next
    // pass.
    impl_->wake.notify_all();
}

// Unlike set_signal(), this raises no notification.
void SimCard::set_hdr_info_frame(int channel, std::optional<std::uint8_t> eotf, bool flagged_valid) {
    std::lock_guard lock(impl_->mutex);
    ChannelState& state = impl_->channels.at(static_cast<std::size_t>(channel));
    state.eotf = eotf;
    state.eotf_flagged = flagged_valid;
}

void SimCard::set_top_field_first(int channel, bool top_first) {
    std::lock_guard lock(impl_->mutex);
    impl_->channels.at(static_cast<std::size_t>(channel)).top_field_first = top_first;
}

// The function is called from process() with the mutex held, on the worker thread for a real-time
// card, so it must not call back into this SimCard. An empty function returns to plain counting.
void SimCard::set_scene(std::function<std::uint8_t(std::chrono::steady_clock::time_point)> scene) {
    std::lock_guard lock(impl_->mutex);
    impl_->scene = std::move(scene);
}

// Read afresh on each pass, so it also applies to captures already pending.
void SimCard::set_completion_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->completion_delay = delay;
}

void SimCard::set_init_result(std::int32_t result) {
    std::lock_guard lock(impl_->mutex);
    impl_->init_result = result;
}
void SimCard::fail_open(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->open_fails = fail;
}
void SimCard::fail_signal_query(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->signal_query_fails = fail;
}
void SimCard::fail_channel_info(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->channel_info_fails = fail;
}
void SimCard::fail_info_frame_packet(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->info_frame_packet_fails = fail;
}
void SimCard::set_start_error(mw::Result code) {
    std::lock_guard lock(impl_->mutex);
    impl_->start_error = code;
}
void SimCard::fail_register_notify(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->register_notify_fails = fail;
}
void SimCard::refuse_fourcc(std::uint32_t fourcc, bool refuse) {
    std::lock_guard lock(impl_->mutex);
    if (refuse) impl_->refused.insert(fourcc);
    else impl_->refused.erase(fourcc);
}
// The count replaces whatever was left of an earlier one; it is not added to it.
void SimCard::fail_captures(int count, mw::Result code) {
    std::lock_guard lock(impl_->mutex);
    impl_->capture_failures = count;
    impl_->capture_failure_code = code;
}
void SimCard::hang_captures(int count, std::optional<std::chrono::milliseconds> late) {
    std::lock_guard lock(impl_->mutex);
    impl_->hangs = count;
    impl_->hang_late = late ? std::optional<Nanos>(*late) : std::nullopt;
}
void SimCard::fail_capture_status(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->capture_status_failures = count;
}
void SimCard::fail_buffer_info(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->buffer_info_failures = count;
}
void SimCard::fail_frame_info(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->frame_info_fails = fail;
}
void SimCard::set_frame_notifications(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->frame_notifications = on;
}
// Starts no frame: the frame index and sequence stay as they are, and only registrations whose
// mask includes the bit are signalled.
void SimCard::raise_frame_notification() {
    std::lock_guard lock(impl_->mutex);
    for (auto& [id, handle] : impl_->handles) {
        if (handle.capturing) impl_->raise(handle, mw::notify_frame_buffering);
    }
}

int SimCard::open_handles() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->handles.size());
}
int SimCard::capturing_handles() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(std::count_if(impl_->handles.begin(), impl_->handles.end(),
                                          [](const auto& entry) { return entry.second.capturing; }));
}
int SimCard::notify_registrations() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& [id, handle] : impl_->handles) n += handle.registrations.size();
    return static_cast<int>(n);
}
int SimCard::notify_status_reads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->notify_reads;
}
int SimCard::capture_starts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->capture_starts;
}
// Counted from the jobs still pending rather than kept as a total, so it falls again when a hung
// job is written late or cancelled.
int SimCard::hung_writes() const {
    std::lock_guard lock(impl_->mutex);
    std::ptrdiff_t n = 0;
    for (const auto& [id, handle] : impl_->handles)
        n += std::count_if(handle.jobs.begin(), handle.jobs.end(), [](const Job& job) { return job.hang; });
    return static_cast<int>(n);
}
int SimCard::overlapping_captures() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->overlapping_captures;
}
int SimCard::capture_calls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->capture_calls;
}
// Returns a copy, which stays valid when later captures replace the stored call.
std::optional<CaptureCall> SimCard::last_capture_call() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_call;
}
int SimCard::frames_written() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->frames_written;
}
int SimCard::late_writes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->late_writes;
}
int SimCard::cancelled_writes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cancelled_writes;
}

std::string SimCard::start_thread_name() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->start_thread;
}

} // namespace ls::sim

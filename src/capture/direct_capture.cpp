/*
 * Runs a Magewell card's capture on its own thread and hands each finished frame to CaptureShared.
 * The starter creates the thread and blocks on a one-message channel until the run reports that it
 * is capturing or why it could not start. From then on the thread sleeps on the card's notify
 * event, re-reads the signal when it changes, and captures a frame whenever one is being filled.
 * The run ends on the stop flag, on an unusable signal or after too many failures, the last two
 * announced as events. Buffers the card may still write into outlive its capture, which fixes the
 * order of the teardown.
 */
#include "capture/direct_capture.h"

#include "base/clock.h"
#include "base/event.h"
#include "base/rate_window.h"
#include "base/thread.h"

#include <atomic>
#include <string>
#include <vector>

namespace ls {

namespace {

constexpr std::uint32_t fourcc_nv12 = fourcc('N', 'V', '1', '2');
constexpr std::uint32_t fourcc_p010 = fourcc('P', '0', '1', '0');
// Upper bound on how long a stop request goes unnoticed while the card sends no notifications.
constexpr std::chrono::milliseconds notify_wait{100};
constexpr std::chrono::milliseconds completion_wait{250}; // for each progress report of the card

// One run of the direct thread, from the start report to the end of the run.
class DirectCapture {
public:
    DirectCapture(MagewellLibrary& library, std::shared_ptr<CaptureShared> shared, Sender<CaptureEvent> events,
                  Sender<DirectStart> start, CaptureDevice device, std::shared_ptr<std::atomic<bool>> stop,
                  DirectClocks clocks)
        : library_(library), shared_(std::move(shared)), events_(std::move(events)), start_(std::move(start)),
          device_(std::move(device)), stop_(std::move(stop)), clocks_(std::move(clocks)) {}

    // The channel is closed before a failure is reported, so the waiting starter gets control back
    // with the card already released. On success the report goes out before the first frame, and
    // end_run undoes what begin set up.
    void run() {
        raise_current_thread_priority(); // refusal is harmless
        const std::optional<DirectStatus> failure = begin();
        if (failure) {
            close_channel();
            start_.send(DirectStart{failure});
            return;
        }
        start_.send(DirectStart{});
        start_.reset();
        capture_loop();
        end_run();
    }

private:
    // Returns nothing on success, otherwise the reason. The steps go from cheap checks to starting
    // the card, so a failure before the start leaves only the channel to close, which run does.
    std::optional<DirectStatus> begin() {
        api_ = library_.api();
        if (!api_ || !api_->has_capture_group) return DirectStatus::no(DirectReason::NoLibrary);
        channel_ = library_.open_channel_for_link(device_.link);
        if (!channel_) return DirectStatus::no(DirectReason::NotFound);

        mw::ChannelInfo info{};
        if (api_->get_channel_info(channel_, &info) != 0) return DirectStatus::no(DirectReason::NotFound);
        // Family 0 alone is captured here; family 1 gets its own reason so that the status can
        // tell it from other unsupported cards.
        if (info.family == 1) return DirectStatus::no(DirectReason::Eco);
        if (info.family != 0) return DirectStatus::no(DirectReason::Other);

        const DirectParamsResult read = read_params();
        if (!read.params) return DirectStatus::no(read.reason);
        params_ = *read.params;

        capture_event_ = Event::create();
        notify_event_ = Event::create();
        if (!capture_event_ || !notify_event_) return DirectStatus::failed("event");

        const mw::Result started = api_->start_video_capture(channel_, capture_event_->native_handle());
        if (started != 0) return DirectStatus::failed(std::to_string(started));
        capturing_ = true;
        notify_ = api_->register_notify(channel_, notify_event_->native_handle(), mw::notify_mask);
        // This failure comes after the capture was started, so it has to be stopped here: run
        // closes the channel on failure but does not call end_run.
        if (!notify_) {
            api_->stop_video_capture(channel_);
            capturing_ = false;
            return DirectStatus::failed("-1");
        }
        publish_params(true);
        return std::nullopt;
    }

    // Used at the start and again after each signal change. A failed status query is passed on as
    // null and gives NoSignal; an unflagged or unreadable InfoFrame gives no EOTF, and the signal
    // then counts as SDR.
    DirectParamsResult read_params() {
        mw::VideoSignalStatus status{};
        const bool status_ok = api_->get_video_signal_status(channel_, &status) == 0;
        std::optional<std::uint32_t> flags;
        if (std::uint32_t bits = 0; api_->get_hdmi_info_frame_valid_flag(channel_, &bits) == 0) flags = bits;
        mw::InfoFramePacket packet{};
        const bool packet_read = hdr_info_frame_flagged(flags) &&
                                 api_->get_hdmi_info_frame_packet(channel_, mw::info_frame_type_hdr, &packet) == 0;
        return direct_params(status_ok ? &status : nullptr, hdr_eotf(flags, packet_read ? &packet : nullptr));
    }

    // Evaluated anew for each frame and each published format, so a signal that turns HDR, or the
    // fallback to 8 bits, takes effect without restarting the run.
    bool ten_bit() const { return params_.hdr != Transfer::Sdr && !force_8bit_; }

    NativeFormat current_format() const { return direct_format(params_, ten_bit()); }

    // Called once when the capture has started and again for each changed signal. The lock is held
    // to the end of the function, so readers see the device, format, signal and colour change
    // together.
    void publish_params(bool run_start) {
        auto status = shared_->status().lock();
        status->device = device_;
        status->current = current_format();
        status->signal = Signal{params_.fps, params_.width, params_.height, params_.interlaced};
        // For an interlaced signal the field order is set to true until the frame statistics
        // replace it with what the card reports; for a progressive one it stays empty.
        status->current_color = ColorInfo{params_.matrix, false, params_.hdr,
                                          params_.interlaced ? std::optional<bool>(true) : std::nullopt,
                                          params_.pixel_aspect};
        status->converted = false;
        status->direct = DirectStatus::of(DirectStatus::Kind::Direct);
        // The delay measured under the previous parameters no longer applies; it reappears with
        // the next statistics window.
        status->latency_present = 0;
        // A change in mid-run keeps the last measured rate until the next window replaces it.
        if (run_start) status->measured_fps = 0.0;
    }

    // Counts a failure; true when the run gives up (the event has been sent).
    bool count_failure(const std::string& text) {
        // Failures 1 to 29 in a row return false and the run goes on; the 30th sends the event and
        // ends it.
        if (++failures_ < direct_failure_limit) return false;
        events_.send(capture_event::DirectFailed{text});
        return true;
    }

    // Returning from here in any way leads run to end_run. The stop flag is checked between
    // frames, so a stop also waits for a frame in progress.
    void capture_loop() {
        rate_.restart(clocks_.monotonic());
        while (!stop_->load()) {
            if (!clocks_.wait(*notify_event_, notify_wait)) continue;
            std::uint64_t bits = 0;
            // A failed query is treated as no notification: neither branch below runs and the loop
            // waits for the next signal.
            if (api_->get_notify_status(channel_, notify_, &bits) != 0) bits = 0;
            // Handled before the frame bit, so that a frame announced in the same wake-up is
            // already captured with the new size and colour.
            if (bits & mw::notify_signal_changed) {
                const DirectParamsResult read = read_params();
                // An unusable signal ends the run with StreamEnded rather than a failure, and is
                // not counted towards the failure limit.
                if (!read.params) {
                    events_.send(capture_event::StreamEnded{});
                    return;
                }
                // A notification that leaves the derived values equal is not published again.
                if (*read.params != params_) {
                    params_ = *read.params;
                    publish_params(false);
                }
            }
            if (!(bits & mw::notify_frame_buffering)) continue;
            if (!capture_one()) return;
        }
    }

    // One frame; false when the run gives up.
    bool capture_one() {
        mw::VideoBufferInfo buffer_info{};
        // Skips this frame without counting a failure, and without resetting the count either.
        if (api_->get_video_buffer_info(channel_, &buffer_info) != 0) return true;
        const std::int32_t index = buffer_info.frame_index;

        const bool p010 = ten_bit();
        const PixelFormat format = p010 ? PixelFormat::P010 : PixelFormat::Nv12;
        const std::uint32_t bytes = p010 ? 2 : 1;
        const std::size_t size = frame_size(format, params_.width, params_.height);
        // Bytes per luma row: 1920 pixels take 1920 bytes in NV12 and 3840 in P010, where each
        // sample has two bytes.
        const std::uint32_t stride = params_.width * bytes;

        std::vector<std::uint8_t> buffer = shared_->get_buffer();
        // A pooled buffer may come from a frame of another size or format. The card writes as many
        // bytes as the call below announces, so the length has to match exactly before the pointer
        // is handed over.
        if (buffer.size() != size) buffer.assign(size, 0);

        mw::VideoFrameInfo frame_info{};
        const bool frame_info_ok = api_->get_video_frame_info(channel_, index, &frame_info) == 0;

        const mw::Result result = api_->capture_video_frame_to_virtual_address_ex(
            channel_, index, buffer.data(), static_cast<std::uint32_t>(size), stride, 0, nullptr,
            p010 ? fourcc_p010 : fourcc_nv12, static_cast<std::int32_t>(params_.width),
            static_cast<std::int32_t>(params_.height), 0, mw::progress_lines, nullptr, nullptr, 0, 100, 0, 100, 0,
            0, 0, nullptr, nullptr, 0, 0, capture_color_format(params_.matrix), 2, 2);
        // The card did not accept the buffer, so it can go straight back to the pool, unlike after
        // a timeout.
        if (result != 0) {
            shared_->return_buffer(std::move(buffer));
            // A refused 10-bit request is not counted as a failure. The frame is dropped, the
            // published format switches to NV12, and the next frame is requested in that format.
            if (p010) {
                // The card takes no 10-bit output: 8-bit for the rest of this run.
                force_8bit_ = true;
                shared_->status().lock()->current = current_format();
                return true;
            }
            return !count_failure(std::to_string(result));
        }

        // Keeps the last two progress reports for the delay estimate. With reports at 64, 128 and
        // 192 lines, previous ends at 128 and newer at 192; after a single report previous still
        // has 0 lines, which the estimate rejects.
        LineMark previous, newer;
        for (;;) {
            mw::VideoCaptureStatus status{};
            // The wait applies to each progress report, not to the whole frame, so a slow frame is
            // kept as long as the card goes on reporting.
            const bool signalled = clocks_.wait(*capture_event_, completion_wait);
            if (!signalled || api_->get_video_capture_status(channel_, &status) != 0) {
                // The card may still write into this buffer: it stays alive until
                // the card's capture is stopped, at the end of the run or, once a
                // few are held, by a restart of the capture.
                kept_aside_.push_back(std::move(buffer));
                // The failure limit is tested before the restart. With timeouts only, the capture
                // restarts at every third one, nine times up to the 27th, and the 30th ends the
                // run; a restart does not reset the count.
                if (count_failure("timeout")) return false;
                return kept_aside_.size() < direct_kept_aside_limit || restart_capture();
            }
            // Completion is tested before the line count, so the final report never becomes a
            // mark: the estimate must extrapolate to the end of the frame, not start from it.
            if (status.complete) break;
            if (status.lines_done > newer.lines) {
                previous = newer;
                newer = LineMark{status.lines_done, clocks_.counter()};
            }
        }

        // Taken directly after completion, so that the statistics and the locking below do not add
        // to the frame's arrival time.
        const std::int64_t arrival = clocks_.counter();
        if (!params_.interlaced) {
            if (auto delay = estimate_delay_ms(previous, newer, params_.height, arrival, clocks_.frequency())) {
                delay_sum_ += *delay;
                ++delay_count_;
            }
        }
        ColorInfo color{params_.matrix, false, params_.hdr, std::nullopt, params_.pixel_aspect};
        // Holds whether the top field comes first; top first is assumed when the frame information
        // could not be read.
        if (params_.interlaced) color.interlaced = !frame_info_ok || frame_info.top_field_first != 0;

        // A rate comes back only when a statistics window closes. The delays are averaged over the
        // same window and then cleared, so two delays of 1 ms and 3 ms are published as 2 ms.
        if (const std::optional<double> fps = rate_.count(clocks_.monotonic())) {
            {
                // The inner block releases the status lock before the frame is published.
                auto status = shared_->status().lock();
                status->measured_fps = *fps;
                status->current_color = color;
                status->latency_present = delay_count_ > 0 ? 1 : 0;
                status->latency_ms = delay_count_ > 0 ? static_cast<float>(delay_sum_ / static_cast<double>(delay_count_)) : 0.0f;
            }
            delay_sum_ = 0.0;
            delay_count_ = 0;
        }

        // Only a completed frame clears the count, which makes the limit one of consecutive
        // failures.
        failures_ = 0;
        CapturedFrame frame;
        frame.pixels = std::move(buffer);
        frame.arrival = arrival;
        frame.color = color;
        frame.width = params_.width;
        frame.height = params_.height;
        frame.format = format;
        shared_->publish(std::move(frame));
        return true;
    }

    // Stops and restarts the card's capture: once stopped the card writes into
    // none of the buffers kept aside, so they can go. Timeouts that come singly
    // between good frames never reach the failure limit and would otherwise
    // hold a frame's memory each until the run ends. False (DirectFailed sent)
    // when the card does not start again.
    bool restart_capture() {
        api_->stop_video_capture(channel_);
        // Cleared at once, so that end_run does not stop the capture a second time if the start
        // below fails. The notify registration stays in place throughout.
        capturing_ = false;
        kept_aside_.clear();
        const mw::Result started = api_->start_video_capture(channel_, capture_event_->native_handle());
        if (started != 0) {
            events_.send(capture_event::DirectFailed{std::to_string(started)});
            return false;
        }
        capturing_ = true;
        return true;
    }

    // Does nothing without a channel, which covers a begin that failed before opening one, when
    // even api_ may be null.
    void close_channel() {
        if (channel_) api_->close_channel(channel_);
        channel_ = nullptr;
    }

    // The order matters: the registration and the capture are undone while the channel is open,
    // and the two events go last because the card was given their handles.
    void end_run() {
        api_->unregister_notify(channel_, notify_);
        if (capturing_) api_->stop_video_capture(channel_);
        close_channel();
        // Only now that the card has stopped may the buffers it could write go.
        kept_aside_.clear();
        capture_event_.reset();
        notify_event_.reset();
    }

    MagewellLibrary& library_;
    std::shared_ptr<CaptureShared> shared_;
    Sender<CaptureEvent> events_;
    Sender<DirectStart> start_;
    CaptureDevice device_;
    std::shared_ptr<std::atomic<bool>> stop_;
    const DirectClocks clocks_;

    const mw::Api* api_ = nullptr;
    mw::Channel channel_ = nullptr;
    mw::Notify notify_ = nullptr;
    bool capturing_ = false; // the card's capture is started
    std::unique_ptr<Event> capture_event_;
    std::unique_ptr<Event> notify_event_;
    DirectParams params_;
    // Never cleared within a run, not even by a signal change. Each run has its own DirectCapture,
    // so the next one tries 10 bits again.
    bool force_8bit_ = false;
    int failures_ = 0;
    // Buffers of captures that timed out. Emptied only after the card's capture has been stopped.
    std::vector<std::vector<std::uint8_t>> kept_aside_;

    RateWindow rate_;
    double delay_sum_ = 0.0;
    std::uint64_t delay_count_ = 0;
};

// The starter's handle on a running capture. It shares just the stop flag with the thread;
// destroying it blocks until the thread has ended.
class ThreadRun : public DirectRun {
public:
    ThreadRun(Thread thread, std::shared_ptr<std::atomic<bool>> stop)
        : thread_(std::move(thread)), stop_(std::move(stop)) {}
    ~ThreadRun() override { ThreadRun::stop(); }
    void stop() override {
        stop_->store(true);
        thread_.join();
    }

private:
    Thread thread_;
    std::shared_ptr<std::atomic<bool>> stop_;
};

} // namespace

// The DirectCapture is owned by the thread's function alone once the local pointer is dropped, so
// its start sender disappears with the thread and the wait cannot outlast it.
DirectStartOutcome start_direct_run(MagewellLibrary& library, std::shared_ptr<CaptureShared> shared,
                                    Sender<CaptureEvent> events, CaptureDevice device, DirectClocks clocks) {
    auto [start_sender, start_receiver] = make_channel<DirectStart>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto capture = std::make_shared<DirectCapture>(library, std::move(shared), std::move(events),
                                                   std::move(start_sender), std::move(device), stop,
                                                   std::move(clocks));
    ThreadStart started = start_thread("aufnahme-direkt", [capture]() mutable {
        capture->run();
        capture.reset(); // gives up the start sender even if the report was never sent
    });
    // Without the thread nobody holds the start sender any more: the receive
    // below then sees the channel closed.
    capture.reset();

    std::optional<DirectStart> report;
    const ReceiveStatus received = start_receiver.receive(report, std::chrono::milliseconds(-1));
    DirectStartOutcome outcome;
    if (received == ReceiveStatus::Message && report && !report->failure && started.thread) {
        outcome.run = std::make_unique<ThreadRun>(std::move(*started.thread), std::move(stop));
        return outcome;
    }
    // The thread is on its way out after a failure report; joining it guarantees that nothing uses
    // the library for this run after the return.
    if (started.thread) started.thread->join();
    // A report with a reason is passed on; a channel that closed without a report becomes Failed
    // "thread".
    outcome.status = (received == ReceiveStatus::Message && report && report->failure) ? *report->failure
                                                                                        : DirectStatus::failed("thread");
    return outcome;
}

} // namespace ls

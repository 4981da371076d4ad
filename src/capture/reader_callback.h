#pragma once
// The sample callback of the Windows route: turns each answer of the
// asynchronous source reader into a published CapturedFrame, keeps the
// one-second statistics, reports errors and the end of the stream to the
// capture thread, and asks for the next sample.
//
// Threads: the capture thread creates it, stores the format and then the
// reader (attach_reader), and takes the reader out when it stops the run
// (detach_reader). on_read_sample runs on a capture-stack worker thread; only
// one request is outstanding at a time, so calls never overlap. Each step holds
// at most one lock. Detaching does not wait for a running call: that call
// finishes its copy and, finding no reader, issues no further request.
//
// A sample that announces a changed media type is copied in the new format,
// and the status block's `current` and `current_color` describe that format
// before the sample's frame is published.
//
// The Windows adapter wraps this in the COM object that the source reader
// calls; the simulator calls it directly.

#include "base/channel.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/rate_window.h"
#include "capture/capture_commands.h"
#include "capture/capture_shared.h"
#include "capture/media_ports.h"
#include "capture/stream_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ls {

// Time sources of the callback; tests drive them by hand.
struct CallbackClocks {
    std::function<TimePoint()> monotonic = [] { return now(); };  // statistics window
    std::function<std::int64_t()> counter = [] { return perf_counter(); }; // frame arrival
};

// The `interlaced` value of one sample: the format's own, or, when the format
// says each sample states its field order, the sample's attributes.
std::optional<bool> sample_interlace(const StreamFormat& format, const MediaSample& sample);

class ReaderCallback : public ReadSampleHandler {
public:
    ReaderCallback(std::shared_ptr<CaptureShared> shared, Sender<CaptureEvent> events, CallbackClocks clocks = {});

    // Capture thread, before the first request: the format of the run's samples.
    void set_format(const StreamFormat& format);
    StreamFormat format();
    // Capture thread: the reader that further requests go to.
    void attach_reader(std::shared_ptr<SourceReader> reader);
    // Capture thread, when stopping the run: no request is issued after this.
    std::shared_ptr<SourceReader> detach_reader();

    // Never throws: running out of memory drops the sample, not the chain.
    void on_read_sample(Hresult status, std::uint32_t stream_index, std::uint32_t flags,
                        MediaSample* sample) override;

private:
    // A changed media type: the new format for this and later samples, and
    // the status block's `current` and `current_color`.
    void adopt_changed_type();
    void deliver(MediaSample& sample);
    void count_frame(const StreamFormat& format, const std::optional<bool>& interlaced);
    void request_next();
    void notify(CaptureEvent event);

    const std::shared_ptr<CaptureShared> shared_;
    // Sending is thread-safe and the sender is fixed for the callback's life.
    const Sender<CaptureEvent> events_;
    const CallbackClocks clocks_;
    Guarded<std::shared_ptr<SourceReader>> reader_;
    Guarded<StreamFormat> format_;
    Guarded<RateWindow> statistics_;
};

} // namespace ls

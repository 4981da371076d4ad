#pragma once
// The record through which the capture threads, the reader callback, the render
// thread and the main thread share frames and capture status. Five parts, each
// with its own lock; no code path holds two of them at once.

#include "base/event.h"
#include "base/guarded.h"
#include "capture/capture_status.h"
#include "capture/capture_types.h"
#include "capture/frame.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ls {

// The capture status block. Beside each field: the threads that write it
// ("reader callback" runs on Media Foundation's worker threads); the main and
// render threads only read.
struct CaptureStatus {
    std::vector<NativeFormat> formats;      // capture thread
    std::optional<CaptureDevice> device;    // capture thread, direct thread
    CaptureState state;                     // capture thread
    std::optional<DirectStatus> direct;     // capture thread, direct thread
    std::uint32_t latency_present = 0;      // capture thread (new run), direct thread
    float latency_ms = 0.0f;                // capture thread (new run), direct thread
    std::optional<Signal> signal;           // capture thread, direct thread
    std::uint8_t signal_state = 255;        // capture thread
    std::optional<NativeFormat> current;    // capture thread, reader callback (type change), direct thread
    double measured_fps = 0.0;              // capture thread (new run), reader callback, direct thread
    std::optional<ColorInfo> current_color; // capture thread (new run), reader callback, direct thread
    bool converted = false;                 // capture thread, direct thread
};

class CaptureShared {
public:
    // The frame event is created by the main thread and owned from here on.
    explicit CaptureShared(std::unique_ptr<Event> frame_event);

    // Capture side: puts the frame into the slot (a frame not yet taken goes back
    // to the pool), records its arrival and signals the frame event.
    void publish(CapturedFrame frame);
    // Render side: moves the newest frame out; the slot becomes empty.
    std::optional<CapturedFrame> take();
    // Both sides: keeps the buffer for reuse unless the pool already holds 3.
    void return_buffer(std::vector<std::uint8_t> buffer);
    // Capture side: the most recently returned buffer (its capacity kept, its size
    // and contents those of its last use: resize and overwrite), or a new empty one.
    std::vector<std::uint8_t> get_buffer();

    std::int64_t newest_arrival();
    Event& frame_event() { return *frame_event_; }

    Guarded<CaptureStatus>& status() { return status_; }
    Guarded<std::unordered_map<std::string, ModeChoice>>& fixed_formats() { return fixed_formats_; }

    static constexpr std::size_t pool_limit = 3;
    std::size_t pool_size(); // for tests and benchmarks

private:
    // Written by the publishers (reader callback, direct thread) and by the
    // render thread, which moves the frame out.
    Guarded<std::optional<CapturedFrame>> slot_;
    // Written by whoever returns or gets a buffer: the publishers and the render thread.
    Guarded<std::vector<std::vector<std::uint8_t>>> pool_;
    // Field by field, see CaptureStatus.
    Guarded<CaptureStatus> status_;
    // Written by the publishers.
    Guarded<std::int64_t> newest_arrival_;
    // Set once by the main thread at construction; signalled by the publishers.
    std::unique_ptr<Event> frame_event_;
    // Filled by the main thread before the capture thread starts, then written
    // only by the capture thread (a fixed format set or released).
    Guarded<std::unordered_map<std::string, ModeChoice>> fixed_formats_;
};

} // namespace ls

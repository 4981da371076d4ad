#pragma once
// A simulated video capture stack: devices with native media types, scripted
// open outcomes, asynchronous readers that deliver recognisable frames on their
// own thread, and fault knobs for everything the capture code has to survive
// (busy devices, unplugged cables, read errors, end of stream, format changes,
// odd buffer layouts, refused media types).
//
// Thread-safe: a test turns knobs while the capture thread and the reader
// threads run. Every call the capture code makes on a device is recorded so a
// test can assert on it afterwards, and live sources and readers are counted so
// a test can check that nothing leaks.

#include "base/clock.h"
#include "capture/frame.h"
#include "capture/media_ports.h"
#include "capture/sim/sim_frames.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls::sim {

// Codes the simulator answers with.
constexpr Hresult hr_sharing_violation = hresult(0x80070020);
constexpr Hresult hr_hw_mft_failed_start_streaming = hresult(0xC00D3704);
constexpr Hresult hr_device_preempted = hresult(0xC00D3EA3);
constexpr Hresult hr_device_invalidated = hresult(0xC00D3EA2); // unplugged
constexpr Hresult hr_invalid_media_type = hresult(0xC00D36B4);
constexpr Hresult hr_not_accepting = hresult(0xC00D36B5);     // a request is already outstanding
constexpr Hresult hr_shutdown = hresult(0xC00D3E85);          // the source was shut down
constexpr Hresult hr_no_more_types = hresult(0xC00D36B9);    // native type index past the end
constexpr Hresult hr_out_of_memory = hresult(0x8007000E);    // the attribute store could not be made
constexpr Hresult hr_invalid_arg = hresult(0x80070057);

// Optional attributes of a native type (absent = the device states nothing).
struct TypeOptions {
    std::optional<std::uint32_t> transfer;  // MF_MT_TRANSFER_FUNCTION: 15 PQ, 16 HLG
    std::optional<std::uint32_t> matrix;    // MF_MT_YUV_MATRIX: 1 BT.709, 2 BT.601, 4 BT.2020
    std::optional<std::uint32_t> primaries; // MF_MT_VIDEO_PRIMARIES: 9 BT.2020
    std::optional<std::uint32_t> range;     // MF_MT_VIDEO_NOMINAL_RANGE: 1 full, 2 limited
    std::optional<std::uint32_t> interlace; // MF_MT_INTERLACE_MODE: 2 progressive, 3/4 interleaved, 7 mixed
    std::optional<std::int32_t> stride;     // MF_MT_DEFAULT_STRIDE, negative for bottom-up
    std::optional<std::uint32_t> sample_size; // MF_MT_SAMPLE_SIZE
    std::optional<PixelAspect> pixel_aspect;
};

// A video media type as a device would list it. fps 0/0 leaves the rate out.
MediaType video_type(const Guid& subtype, std::uint32_t width, std::uint32_t height, std::uint32_t fps_num,
                     std::uint32_t fps_den = 1, const TypeOptions& options = {});
inline MediaType nv12(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                      const TypeOptions& o = {}) {
    return video_type(subtype::nv12, w, h, num, den, o);
}
inline MediaType p010(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                      const TypeOptions& o = {}) {
    return video_type(subtype::p010, w, h, num, den, o);
}
inline MediaType yuy2(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                      const TypeOptions& o = {}) {
    return video_type(subtype::yuy2, w, h, num, den, o);
}
inline MediaType uyvy(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                      const TypeOptions& o = {}) {
    return video_type(subtype::uyvy, w, h, num, den, o);
}
inline MediaType i420(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                      const TypeOptions& o = {}) {
    return video_type(subtype::i420, w, h, num, den, o);
}
inline MediaType yv12(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                      const TypeOptions& o = {}) {
    return video_type(subtype::yv12, w, h, num, den, o);
}
inline MediaType rgb32(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                       const TypeOptions& o = {}) {
    return video_type(subtype::rgb32, w, h, num, den, o);
}
inline MediaType mjpg(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                      const TypeOptions& o = {}) {
    return video_type(subtype::mjpg, w, h, num, den, o);
}

// What opening a device (or creating its reader) yields.
struct OpenOutcome {
    enum class Kind : std::uint8_t { Success, Fail, NullObject, AttrsFailed };
    Kind kind = Kind::Success;
    Hresult hr = hr_ok;
    static OpenOutcome success() { return {}; }
    static OpenOutcome fail(Hresult hr) { return {Kind::Fail, hr}; }
    static OpenOutcome null_object() { return {Kind::NullObject, hr_ok}; } // success without an object
    static OpenOutcome attrs_failed() { return {Kind::AttrsFailed, hr_ok}; }
};

// A scripted answer to one sample request, used instead of an ordinary frame.
struct Answer {
    Hresult status = hr_ok;
    std::uint32_t flags = 0;          // stream_flag bits
    bool sample = true;               // a frame comes with it (only when status succeeds)
    std::optional<MediaType> new_type; // becomes the current type first; adds the changed flag
    static Answer error(Hresult hr) { return {hr, 0, false, {}}; }
    static Answer flagged(std::uint32_t f) { return {hr_ok, f, false, {}}; }
    static Answer end_of_stream() { return flagged(stream_flag::end_of_stream); }
    static Answer type_change(MediaType type) { return {hr_ok, 0, true, std::move(type)}; }
};

struct DeviceSpec {
    std::string name;
    std::string link;
    std::vector<MediaType> types; // native types, in list order
    SimBufferLayout layout;
    // The picture of each delivered frame, packed in the output layout of the
    // type (as expected_frame gives it), from its sequence number and the time
    // it leaves the device; empty: expected_frame. Called without the simulator's lock.
    std::function<std::vector<std::uint8_t>(const MediaType& type, std::uint32_t sequence, TimePoint delivered)>
        picture = nullptr;
};

enum class CallKind : std::uint8_t {
    Open,         // open_source (every attempt, whatever its outcome)
    CreateReader, // create_reader (every attempt)
    SetType,      // set_current_type (accepted or not, see hr)
    SelectStream,
    ReadSample,   // read_sample (see hr)
    Flush,
    Shutdown,     // source shutdown
};

struct Call {
    std::string link;
    CallKind kind = CallKind::Open;
    Hresult hr = hr_ok;
    TimePoint when{};
    MediaType type;               // SetType: the type asked for
    StreamId stream = StreamId::FirstVideo; // SelectStream
    bool selected = false;        // SelectStream
    bool asynchronous = false;    // CreateReader: with a handler
};

class SimVideoPlatform : public VideoPlatform {
public:
    SimVideoPlatform();
    ~SimVideoPlatform() override;
    SimVideoPlatform(const SimVideoPlatform&) = delete;
    SimVideoPlatform& operator=(const SimVideoPlatform&) = delete;

    // --- devices ---
    void add_device(DeviceSpec device); // appended to the enumeration order
    void remove_device(const std::string& link);
    // Unplug (false) or plug back (true). An unplugged device is not listed, its
    // opens fail with hr_device_invalidated and its running readers answer their
    // requests with that status. Unplugging drops the answers injected so far
    // (a device plugged in again starts its stream afresh).
    void set_present(const std::string& link, bool present);
    void set_types(const std::string& link, std::vector<MediaType> types);
    void set_layout(const std::string& link, SimBufferLayout layout);
    void set_enumeration_fails(bool fails); // list_devices() returns nothing

    // --- opening ---
    // Standing outcome of open_source for the device (success at first).
    void set_open_outcome(const std::string& link, OpenOutcome outcome);
    // One-shot outcomes, used one per attempt before the standing one.
    void queue_open_outcomes(const std::string& link, std::vector<OpenOutcome> outcomes);
    void set_reader_outcome(const std::string& link, OpenOutcome outcome);

    // --- media types ---
    // set_current_type with a native type of one of these subtypes fails.
    void set_refused_native(const std::string& link, std::vector<Guid> subtypes);
    // A native type whose size or rate was overwritten is refused (a device
    // without a scaler in its driver).
    void set_refuse_modified(const std::string& link, bool refuse);
    // Subtypes the reader's converter produces from a type built from scratch
    // (NV12, YUY2 and RGB32 at first).
    void set_conversions(const std::string& link, std::vector<Guid> subtypes);
    void set_current_type_fails(const std::string& link, bool fails);

    // --- reading ---
    // The device's reader uses these answers, one per request, before frames.
    // An unplugged device takes none.
    void inject(const std::string& link, Answer answer);
    // read_sample() itself fails with this (hr_ok: it works).
    void set_read_sample_hr(const std::string& link, Hresult hr);
    // Requests are taken but never answered (a device that stops delivering).
    void set_stalled(const std::string& link, bool stalled);
    // Frames come this many times faster than the current type's rate (a type
    // without a rate delivers at 30 per second).
    void set_time_scale(double scale);
    // Time stamps of recorded calls come from this clock (the system's
    // monotonic clock at first), so a test that drives the capture thread with
    // its own clock can measure retry intervals in that clock.
    void set_clock(std::function<TimePoint()> clock);

    // --- observation ---
    std::vector<Call> calls();
    std::vector<Call> calls(const std::string& link, CallKind kind);
    std::vector<TimePoint> open_attempts(const std::string& link);
    std::size_t live_sources();
    std::size_t live_readers();
    std::uint64_t samples_delivered(const std::string& link);
    int threads_started();
    int threads_ended();
    // The names of the threads that called thread_started(), in order.
    std::vector<std::string> started_thread_names();
    // Buffers that were destroyed while still locked (a missing unlock).
    std::size_t buffers_left_locked();
    void clear_calls();

    // --- VideoPlatform ---
    void thread_started() override;
    void thread_ending() override;
    std::vector<CaptureDevice> list_devices() override;
    Opened<MediaSource> open_source(const std::string& link) override;
    Opened<SourceReader> create_reader(MediaSource& source, std::shared_ptr<ReadSampleHandler> handler) override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace ls::sim

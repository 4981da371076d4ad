#pragma once
// Port to the operating system's video capture stack (Media Foundation on
// Windows, capture/sim for tests). Only the calls the capture code makes.
//
// Threads: list/open/create are called by the capture thread, the main thread
// (menu) and the console modes, each with COM and Media Foundation started. A
// SourceReader is driven by the capture thread; its asynchronous answers arrive
// on another thread through ReadSampleHandler. Failures are HRESULT values; no
// exception crosses this port.

#include "base/hresult.h"
#include "capture/capture_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls {

// Exactly the media-type attributes the capture code reads and writes.
struct MediaType {
    std::optional<Guid> major_type;
    std::optional<Guid> subtype;
    std::optional<std::uint64_t> frame_size;  // high half width, low half height
    std::optional<std::uint64_t> frame_rate;  // high half numerator, low half denominator
    std::optional<std::uint32_t> transfer_function;
    std::optional<std::uint32_t> yuv_matrix;
    std::optional<std::uint32_t> primaries;
    std::optional<std::uint32_t> nominal_range;
    std::optional<std::uint32_t> interlace_mode;
    std::optional<std::int32_t> default_stride;  // bytes per row, negative for bottom-up
    std::optional<std::uint32_t> sample_size;   // bytes per sample at the type's size
    std::optional<std::uint64_t> pixel_aspect; // high half numerator, low half denominator
    // The adapter's own object this record was read from. Setting a type starts
    // from a copy of it, so attributes not modelled above survive; absent for a
    // type built from scratch (the conversion request).
    std::shared_ptr<const void> origin;
};

constexpr std::uint64_t pack_pair(std::uint32_t high, std::uint32_t low) {
    return static_cast<std::uint64_t>(high) << 32 | low;
}
constexpr std::uint32_t high_half(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }
constexpr std::uint32_t low_half(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

// MFMediaType_Video
constexpr Guid media_type_video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Stream flags of a read answer.
namespace stream_flag {
constexpr std::uint32_t error = 0x1;
constexpr std::uint32_t end_of_stream = 0x2;
constexpr std::uint32_t current_media_type_changed = 0x20;
} // namespace stream_flag

struct Locked2D {
    const std::uint8_t* first_row = nullptr;
    std::int32_t pitch = 0; // negative for bottom-up buffers
    const std::uint8_t* start = nullptr;
    std::size_t length = 0;
};
struct LockedPlain {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0; // current length
};

// The contiguous buffer of a sample, owned by the sample. Lock and unlock on
// the handler's thread; a lock fails with its HRESULT and then needs no unlock.
class MediaBuffer {
public:
    virtual ~MediaBuffer() = default;
    virtual bool has_2d() const = 0; // IMF2DBuffer2 offered
    virtual Hresult lock_2d(Locked2D& out) = 0;
    virtual void unlock_2d() = 0;
    virtual Hresult lock(LockedPlain& out) = 0;
    virtual void unlock() = 0;
};

// A delivered sample; lives for the duration of one handler call.
class MediaSample {
public:
    virtual ~MediaSample() = default;
    virtual std::optional<std::uint32_t> interlaced_attr() const = 0;         // MFSampleExtension_Interlaced
    virtual std::optional<std::uint32_t> bottom_field_first_attr() const = 0; // MFSampleExtension_BottomFieldFirst
    // ConvertToContiguousBuffer; owned by the sample; null on failure.
    virtual MediaBuffer* contiguous_buffer() = 0;
};

// Answers to asynchronous sample requests, on a capture-stack thread, one at a
// time (one request is outstanding). The reader holds the handler until the
// reader itself is released. A negative status or a sample-less answer is
// normal; the handler must not throw.
class ReadSampleHandler {
public:
    virtual ~ReadSampleHandler() = default;
    virtual void on_read_sample(Hresult status, std::uint32_t stream_index, std::uint32_t flags,
                                MediaSample* sample) = 0;
};

enum class StreamId : std::uint8_t { FirstVideo, AllStreams };

// The answer to setting a media type.
struct TypeSet {
    Hresult hr = hr_ok;
    // False when the adapter could not even build the type (out of memory): the
    // reader was not asked, and no other subtype would fare better.
    bool built = true;
};

// A native type of the reader, or the code of the call that gave none (a
// failure, or the end of the list).
struct TypeLookup {
    Hresult hr = hr_ok;
    std::optional<MediaType> type; // present on success
};

// Owned by the capture thread (shared with the handler while a run lives).
// read_sample may be called from the handler's thread while the capture thread
// calls the others; adapters make that safe. After the source was shut down
// every call fails.
class SourceReader {
public:
    virtual ~SourceReader() = default;
    // Native type `index` of the first video stream; no type past the end or on failure.
    virtual TypeLookup native_type(std::uint32_t index) = 0;
    virtual TypeSet set_current_type(const MediaType& type) = 0;
    virtual std::optional<MediaType> current_type() = 0;
    virtual Hresult select_stream(StreamId stream, bool selected) = 0;
    // Asks for the next sample of the first video stream; the answer comes through
    // the handler given at creation (asynchronous readers only).
    virtual Hresult read_sample() = 0;
    virtual Hresult flush() = 0;
};

// A device source, owned by the capture thread. shutdown() releases the
// device; it is called once, and the object is released afterwards.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    virtual Hresult shutdown() = 0;
};

template <class T>
struct Opened {
    Hresult hr = hr_ok;         // failure, or success with no object (counts as 0)
    std::shared_ptr<T> object;  // present on success
    // The attribute store could not be made (the caller reports "attrs").
    bool attrs_failed = false;
};

class VideoPlatform {
public:
    virtual ~VideoPlatform() = default;
    // A worker thread that uses this port calls thread_started() first and
    // thread_ending() last (Windows: COM multithreaded apartment and Media
    // Foundation start-up, then their shut-down). Failures are ignored: later
    // calls fail and say so.
    virtual void thread_started() {}
    virtual void thread_ending() {}
    // Video capture devices in enumeration order; empty on any enumeration failure.
    virtual std::vector<CaptureDevice> list_devices() = 0;
    // Device source for a symbolic link.
    virtual Opened<MediaSource> open_source(const std::string& link) = 0;
    // Source reader over a source. With a handler: asynchronous, low latency,
    // advanced video processing on. Without: a plain synchronous reader (format
    // listing only).
    virtual Opened<SourceReader> create_reader(MediaSource& source, std::shared_ptr<ReadSampleHandler> handler) = 0;
};

} // namespace ls

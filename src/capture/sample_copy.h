#pragma once
// The one copy of a frame on the Windows route: from a locked media buffer into
// a pooled pixel buffer, packed as the render thread expects it (frame.h).
// Pure functions; any thread.

#include "capture/capture_types.h"
#include "capture/frame.h"
#include "capture/media_ports.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ls {

// How a source subtype is delivered and how large its packed frame is.
struct SampleLayout {
    PixelFormat format = PixelFormat::Nv12;
    std::size_t luma_row = 0;    // bytes per packed row of the first plane
    std::size_t chroma_row = 0;  // bytes per packed chroma row; 0 for packed formats
    std::size_t chroma_rows = 0; // ceil(height / 2) for 4:2:0, else 0
    // height * luma_row + chroma_rows * chroma_row; 0 when width or height is 0
    // or the size is beyond what memory can hold.
    std::size_t expected = 0;
};

// Nothing for an unsupported subtype.
std::optional<SampleLayout> sample_layout(SourceSubtype subtype, std::uint32_t width, std::uint32_t height);

// A locked buffer as the copy sees it. Rows are located relative to `start`, so
// a bogus pitch or first row can never point the copy outside the lock.
struct LockedView {
    const std::uint8_t* start = nullptr; // first byte of the locked memory
    std::size_t length = 0;              // bytes readable from start
    std::size_t first_row = 0;           // offset of the picture's top row from start
    std::int32_t pitch = 0;              // bytes from one row to the next; negative: bottom-up
};

// From a 2D lock (first-row pointer, pitch, buffer start and length). A first
// row outside the buffer yields a view the copy rejects.
LockedView locked_view(const Locked2D& lock);
// From a plain lock: rows of `pitch` bytes; a negative pitch means the top row
// is the last one in memory.
LockedView locked_view(const LockedPlain& lock, std::int32_t pitch, std::uint32_t height);

// Copies the picture of `in` into `out` (resized to the expected size; no
// reallocation when its capacity suffices) and returns the bytes written: the
// expected size, or 0 when the buffer does not hold a whole picture of this
// subtype and size (too short, pitch smaller than a row, negative pitch for a
// planar subtype, rows outside the lock). On 0, `out` is left as it was.
std::size_t copy_sample(SourceSubtype subtype, std::uint32_t width, std::uint32_t height, const LockedView& in,
                        std::vector<std::uint8_t>& out);

} // namespace ls

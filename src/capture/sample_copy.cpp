#include "capture/sample_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define LS_STREAMING_STORES 1
#endif

namespace ls {

namespace {

// Size arithmetic in 64 bits that reports overflow instead of wrapping: every
// input (width, height, pitch, length) comes from the device or its driver.
bool mul(std::size_t a, std::size_t b, std::size_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool add(std::size_t a, std::size_t b, std::size_t& out) { return !__builtin_add_overflow(a, b, &out); }

std::size_t magnitude(std::int32_t pitch) {
    return pitch < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(pitch)) : static_cast<std::size_t>(pitch);
}

// The chroma plane of a padded 4:2:0 buffer starts below the padding rows: a
// height found from the buffer size within 64 rows of the picture height counts
// as the padded height, anything else as no padding.
std::size_t chroma_start_row(std::size_t usable, std::size_t pitch, std::size_t height) {
    const std::size_t padded = usable / pitch * 2 / 3;
    return padded > height && padded - height <= 64 ? padded : height;
}

// From this many bytes per frame on, the copy writes with streaming stores.
// A frame this size and its source together no longer stay in the last-level
// cache, so ordinary stores would read every destination line from memory
// first and evict the source as they go; streaming stores skip both. Smaller
// frames keep ordinary stores: they stay cached for the render side, which
// reads the frame next. Measured: 3-4 MiB frames copy up to 16% slower
// streamed, 8 MiB and larger ones up to twice as fast.
constexpr std::size_t streaming_threshold = std::size_t{6} << 20;

#ifdef LS_STREAMING_STORES
// One row with 16-byte streaming stores: the unaligned head and the tail
// shorter than a store go through ordinary stores.
void stream_row(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes) {
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(dst) & 15;
    const std::size_t head = std::min(bytes, misalignment == 0 ? 0 : 16 - misalignment);
    std::memcpy(dst, src, head);
    std::size_t i = head;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    for (; i + 16 <= bytes; i += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    }
    std::memcpy(dst + i, src + i, bytes - i);
}
#endif

void copy_rows(std::uint8_t* dst, std::size_t dst_row, const std::uint8_t* src, std::ptrdiff_t pitch,
               std::size_t bytes, std::size_t rows, bool streaming) {
    const bool contiguous = pitch >= 0 && static_cast<std::size_t>(pitch) == bytes && dst_row == bytes;
#ifdef LS_STREAMING_STORES
    if (streaming) {
        if (contiguous) {
            stream_row(dst, src, bytes * rows);
        } else {
            for (std::size_t y = 0; y < rows; ++y) {
                stream_row(dst + y * dst_row, src + static_cast<std::ptrdiff_t>(y) * pitch, bytes);
            }
        }
        // Streaming stores are weakly ordered: they must be visible before the
        // frame is published to the render thread.
        _mm_sfence();
        return;
    }
#else
    (void)streaming;
#endif
    if (contiguous) {
        std::memcpy(dst, src, bytes * rows);
        return;
    }
    // Row addresses from the index, so that no pointer ever steps past the lock.
    for (std::size_t y = 0; y < rows; ++y) {
        std::memcpy(dst + y * dst_row, src + static_cast<std::ptrdiff_t>(y) * pitch, bytes);
    }
}

// One row of interleaved chroma from two planes. Blocks of a fixed count let
// the vectoriser turn the body into byte unpacks even at -O2.
void interleave_row(std::uint8_t* __restrict dst, const std::uint8_t* __restrict u, const std::uint8_t* __restrict v,
                    std::size_t pairs) {
    constexpr std::size_t block = 32;
    std::size_t i = 0;
    for (; i + block <= pairs; i += block) {
        for (std::size_t k = 0; k < block; ++k) {
            dst[2 * (i + k)] = u[i + k];
            dst[2 * (i + k) + 1] = v[i + k];
        }
    }
    for (; i < pairs; ++i) {
        dst[2 * i] = u[i];
        dst[2 * i + 1] = v[i];
    }
}

std::size_t copy_semi_planar(const SampleLayout& layout, std::size_t height, const LockedView& in, std::size_t usable,
                             std::vector<std::uint8_t>& out) {
    if (in.pitch < 0) return 0;
    const std::size_t p = magnitude(in.pitch);
    const std::size_t m = layout.chroma_rows;
    const std::size_t v = chroma_start_row(usable, p, height);
    const std::size_t chroma_bytes = std::min(p, layout.chroma_row);
    // The last chroma row must end inside the buffer.
    std::size_t need = 0;
    if (!mul(p, m + v - 1, need) || !add(need, chroma_bytes, need) || usable < need) return 0;

    out.resize(layout.expected);
    const std::uint8_t* src = in.start + in.first_row;
    std::uint8_t* dst = out.data();
    const bool streaming = layout.expected >= streaming_threshold;
    copy_rows(dst, layout.luma_row, src, static_cast<std::ptrdiff_t>(p), layout.luma_row, height, streaming);
    dst += layout.luma_row * height;
    src += p * v;
    if (chroma_bytes == layout.chroma_row) {
        copy_rows(dst, layout.chroma_row, src, static_cast<std::ptrdiff_t>(p), chroma_bytes, m, streaming);
    } else {
        // A pitch of exactly an odd width holds one byte (P010: two) less than a
        // packed chroma row; the missing part of each row is neutral chroma.
        for (std::size_t j = 0; j < m; ++j) {
            std::uint8_t* row = dst + j * layout.chroma_row;
            std::memcpy(row, src + j * p, chroma_bytes);
            std::memset(row + chroma_bytes, 128, layout.chroma_row - chroma_bytes);
        }
    }
    return layout.expected;
}

std::size_t copy_packed(const SampleLayout& layout, std::size_t height, const LockedView& in, std::size_t usable,
                        std::vector<std::uint8_t>& out) {
    const std::size_t p = magnitude(in.pitch);
    const std::size_t r = layout.luma_row;
    std::size_t span = 0; // from the top row's start to the farthest row's start
    if (!mul(p, height - 1, span)) return 0;
    if (in.pitch > 0) {
        std::size_t need = 0;
        if (!add(span, r, need) || usable < need) return 0;
    } else {
        // Bottom-up: the rows above the first one in memory must lie in the lock
        // too, whatever the pitch claims.
        std::size_t top_end = 0;
        if (in.first_row < span || !add(in.first_row, r, top_end) || top_end > in.length) return 0;
    }

    out.resize(layout.expected);
    copy_rows(out.data(), r, in.start + in.first_row, in.pitch, r, height, layout.expected >= streaming_threshold);
    return layout.expected;
}

std::size_t copy_planar(SourceSubtype subtype, const SampleLayout& layout, std::size_t width, std::size_t height,
                        const LockedView& in, std::size_t usable, std::vector<std::uint8_t>& out) {
    if (in.pitch < 0) return 0;
    const std::size_t p = magnitude(in.pitch);
    const std::size_t q = p / 2;
    const std::size_t m = layout.chroma_rows;
    const std::size_t cw = (width + 1) / 2;
    const std::size_t v = chroma_start_row(usable, p, height);
    std::size_t plane = 0;      // bytes of one chroma plane
    std::size_t first = 0;      // offset of the first chroma plane
    std::size_t need = 0;       // end of the last row of the second plane
    std::size_t last_row = 0;
    if (!mul(q, (v + 1) / 2, plane) || !mul(p, v, first) || !mul(q, m - 1, last_row)) return 0;
    if (!add(first, plane, need) || !add(need, last_row, need) || !add(need, cw, need) || usable < need) return 0;

    out.resize(layout.expected);
    const std::uint8_t* src = in.start + in.first_row;
    std::uint8_t* dst = out.data();
    copy_rows(dst, width, src, static_cast<std::ptrdiff_t>(p), width, height, layout.expected >= streaming_threshold);
    dst += width * height;
    const std::uint8_t* first_plane = src + first;
    const std::uint8_t* second_plane = first_plane + plane;
    const std::uint8_t* u = subtype == SourceSubtype::I420 ? first_plane : second_plane;
    const std::uint8_t* v_plane = subtype == SourceSubtype::I420 ? second_plane : first_plane;
    for (std::size_t j = 0; j < m; ++j) {
        interleave_row(dst + j * layout.chroma_row, u + j * q, v_plane + j * q, cw);
    }
    return layout.expected;
}

} // namespace

std::optional<SampleLayout> sample_layout(SourceSubtype subtype, std::uint32_t width, std::uint32_t height) {
    PixelFormat format = PixelFormat::Nv12;
    switch (subtype) {
    case SourceSubtype::Nv12:
    case SourceSubtype::I420:
    case SourceSubtype::Yv12: format = PixelFormat::Nv12; break;
    case SourceSubtype::P010: format = PixelFormat::P010; break;
    case SourceSubtype::Yuy2: format = PixelFormat::Yuy2; break;
    case SourceSubtype::Uyvy: format = PixelFormat::Uyvy; break;
    case SourceSubtype::Rgb32: format = PixelFormat::Bgra; break;
    case SourceSubtype::Unsupported: return std::nullopt;
    }
    const PlaneLayout planes = plane_layout(format, width, height);
    SampleLayout layout;
    layout.format = format;
    layout.luma_row = planes.luma_row;
    layout.chroma_row = planes.chroma_row;
    layout.chroma_rows = planes.chroma_rows;
    std::size_t luma = 0;
    std::size_t chroma = 0;
    if (mul(planes.luma_row, planes.luma_rows, luma) && mul(planes.chroma_row, planes.chroma_rows, chroma) &&
        add(luma, chroma, layout.expected) && layout.expected <= static_cast<std::size_t>(PTRDIFF_MAX)) {
        return layout;
    }
    layout.expected = 0;
    return layout;
}

LockedView locked_view(const Locked2D& lock) {
    LockedView view;
    view.start = lock.start;
    view.length = lock.length;
    view.pitch = lock.pitch;
    // Compared as addresses: a first row outside the buffer is not a pointer
    // into it, and must not be subtracted as one.
    const auto start = reinterpret_cast<std::uintptr_t>(lock.start);
    const auto row = reinterpret_cast<std::uintptr_t>(lock.first_row);
    view.first_row = row >= start && row - start <= lock.length ? row - start : std::numeric_limits<std::size_t>::max();
    return view;
}

LockedView locked_view(const LockedPlain& lock, std::int32_t pitch, std::uint32_t height) {
    LockedView view;
    view.start = lock.data;
    view.length = lock.length;
    view.pitch = pitch;
    if (pitch < 0 && height > 0 && !mul(magnitude(pitch), height - std::size_t{1}, view.first_row)) {
        view.first_row = std::numeric_limits<std::size_t>::max();
    }
    return view;
}

std::size_t copy_sample(SourceSubtype subtype, std::uint32_t width, std::uint32_t height, const LockedView& in,
                        std::vector<std::uint8_t>& out) {
    const std::optional<SampleLayout> layout = sample_layout(subtype, width, height);
    if (!layout || layout->expected == 0 || in.start == nullptr) return 0;
    if (magnitude(in.pitch) < layout->luma_row || in.first_row > in.length) return 0;
    // Bytes from the top row to the end of the lock. For a bottom-up buffer the
    // walk goes towards the start instead and is checked against both ends.
    const std::size_t usable = in.pitch < 0 ? in.length : in.length - in.first_row;

    switch (subtype) {
    case SourceSubtype::Nv12:
    case SourceSubtype::P010: return copy_semi_planar(*layout, height, in, usable, out);
    case SourceSubtype::Yuy2:
    case SourceSubtype::Uyvy:
    case SourceSubtype::Rgb32: return copy_packed(*layout, height, in, usable, out);
    case SourceSubtype::I420:
    case SourceSubtype::Yv12: return copy_planar(subtype, *layout, width, height, in, usable, out);
    case SourceSubtype::Unsupported: break;
    }
    return 0;
}

} // namespace ls

#include "capture/sample_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define LS_SSE2 1
#if defined(__GNUC__) && !defined(LS_SAMPLE_COPY_NO_AVX)
// 32-byte vectors in functions of their own, chosen at run time. A build
// without them runs the SSE2 loops, as processors without AVX do.
#include <immintrin.h>
#define LS_AVX 1
#endif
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

// From this many bytes per frame on, the copy writes with streaming stores. A
// captured frame arrives in memory, not in the cache, and the pooled buffer it
// goes to was last used three frames ago: ordinary stores would read every
// destination line from memory before writing it, streaming stores skip that.
// Measured with sources rotating through more memory than the last-level cache
// holds: 1080p and larger frames copy 25-45% faster streamed, 720p about 20%,
// and stay ahead when the render side's read of the frame from memory is
// counted too. Below 1 MiB the three pooled buffers stay cached, and ordinary
// stores keep the frame there for the render side. (A source that is still
// cached copies 10-30% faster with ordinary stores; frames do not arrive so.)
constexpr std::size_t streaming_threshold = std::size_t{1} << 20;

enum class Stores { Cached, Streaming };

#ifdef LS_SSE2
// The vector loops write whole 64-byte destination lines; the partial lines at
// either end of a row go through memcpy. So a line is never written partly by
// streaming and partly by ordinary stores, which would send it to memory in
// pieces, and a packed destination (rows end to end) shares its boundary lines
// between two rows' ordinary stores only.
constexpr std::size_t line = 64;

std::size_t to_line(const std::uint8_t* dst, std::size_t bytes) {
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(dst) & (line - 1);
    return std::min(bytes, misalignment == 0 ? 0 : line - misalignment);
}

template <Stores S> void store16(std::uint8_t* dst, __m128i v) {
    if constexpr (S == Stores::Streaming) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
    } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(dst), v);
    }
}

__m128i load16(const std::uint8_t* src) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)); }

template <Stores S>
void copy_rows_sse2(std::uint8_t* dst, std::size_t dst_row, const std::uint8_t* src, std::ptrdiff_t pitch,
                    std::size_t bytes, std::size_t rows) {
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* d = dst + y * dst_row;
        // Row addresses from the index, so that no pointer ever steps past the lock.
        const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * pitch;
        std::size_t i = to_line(d, bytes);
        std::memcpy(d, s, i);
        for (; i + line <= bytes; i += line) {
            const __m128i a = load16(s + i);
            const __m128i b = load16(s + i + 16);
            const __m128i c = load16(s + i + 32);
            const __m128i e = load16(s + i + 48);
            store16<S>(d + i, a);
            store16<S>(d + i + 16, b);
            store16<S>(d + i + 32, c);
            store16<S>(d + i + 48, e);
        }
        std::memcpy(d + i, s + i, bytes - i);
    }
}

// Output bytes [from, to) of an interleaved chroma row: U at even, V at odd offsets.
void interleave_bytes(std::uint8_t* dst, const std::uint8_t* u, const std::uint8_t* v, std::size_t from,
                      std::size_t to) {
    for (std::size_t k = from; k < to; ++k) dst[k] = (k & 1) != 0 ? v[k / 2] : u[k / 2];
}

// The sources of the output bytes at offsets i, i + 2, ... and i + 1, i + 3, ...
// of an interleaved row: U and V from i / 2 when i is even; V from i / 2 and
// U from i / 2 + 1 when it is odd (a destination row at an odd address).
struct Streams {
    const std::uint8_t* even;
    const std::uint8_t* odd;
};

Streams streams_at(const std::uint8_t* u, const std::uint8_t* v, std::size_t i) {
    if ((i & 1) == 0) return {u + i / 2, v + i / 2};
    return {v + i / 2, u + i / 2 + 1};
}

template <Stores S>
void interleave_rows_sse2(std::uint8_t* dst, std::size_t dst_row, const std::uint8_t* u, const std::uint8_t* v,
                          std::size_t src_row, std::size_t pairs, std::size_t rows) {
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* d = dst + y * dst_row;
        const std::uint8_t* uy = u + y * src_row;
        const std::uint8_t* vy = v + y * src_row;
        const std::size_t bytes = 2 * pairs;
        std::size_t i = to_line(d, bytes);
        interleave_bytes(d, uy, vy, 0, i);
        const Streams in = streams_at(uy, vy, i);
        for (std::size_t k = 0; i + line <= bytes; i += line, k += line / 2) {
            const __m128i a0 = load16(in.even + k);
            const __m128i b0 = load16(in.odd + k);
            const __m128i a1 = load16(in.even + k + 16);
            const __m128i b1 = load16(in.odd + k + 16);
            store16<S>(d + i, _mm_unpacklo_epi8(a0, b0));
            store16<S>(d + i + 16, _mm_unpackhi_epi8(a0, b0));
            store16<S>(d + i + 32, _mm_unpacklo_epi8(a1, b1));
            store16<S>(d + i + 48, _mm_unpackhi_epi8(a1, b1));
        }
        interleave_bytes(d, uy, vy, i, bytes);
    }
}
#endif

#ifdef LS_AVX
// Whether the processor has 32-byte vectors and the system saves their
// registers (the compiler's check includes the latter).
bool has_avx() {
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return avx;
}

bool has_avx2() {
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

template <Stores S> __attribute__((target("avx"))) void store32(std::uint8_t* dst, __m256i v) {
    if constexpr (S == Stores::Streaming) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), v);
    } else {
        _mm256_store_si256(reinterpret_cast<__m256i*>(dst), v);
    }
}

__attribute__((target("avx"))) __m256i load32(const std::uint8_t* src) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
}

// As copy_rows_sse2, two destination lines per step.
template <Stores S>
__attribute__((target("avx"))) void copy_rows_avx(std::uint8_t* dst, std::size_t dst_row, const std::uint8_t* src,
                                                  std::ptrdiff_t pitch, std::size_t bytes, std::size_t rows) {
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* d = dst + y * dst_row;
        const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * pitch;
        std::size_t i = to_line(d, bytes);
        std::memcpy(d, s, i);
        for (; i + 2 * line <= bytes; i += 2 * line) {
            const __m256i a = load32(s + i);
            const __m256i b = load32(s + i + 32);
            const __m256i c = load32(s + i + 64);
            const __m256i e = load32(s + i + 96);
            store32<S>(d + i, a);
            store32<S>(d + i + 32, b);
            store32<S>(d + i + 64, c);
            store32<S>(d + i + 96, e);
        }
        if (i + line <= bytes) {
            const __m256i a = load32(s + i);
            const __m256i b = load32(s + i + 32);
            store32<S>(d + i, a);
            store32<S>(d + i + 32, b);
            i += line;
        }
        std::memcpy(d + i, s + i, bytes - i);
    }
}

// As interleave_rows_sse2; the byte unpacks work within 16-byte halves, the
// lane permutes put the halves back in order.
template <Stores S>
__attribute__((target("avx2"))) void interleave_rows_avx2(std::uint8_t* dst, std::size_t dst_row,
                                                          const std::uint8_t* u, const std::uint8_t* v,
                                                          std::size_t src_row, std::size_t pairs, std::size_t rows) {
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* d = dst + y * dst_row;
        const std::uint8_t* uy = u + y * src_row;
        const std::uint8_t* vy = v + y * src_row;
        const std::size_t bytes = 2 * pairs;
        std::size_t i = to_line(d, bytes);
        interleave_bytes(d, uy, vy, 0, i);
        const Streams in = streams_at(uy, vy, i);
        for (std::size_t k = 0; i + line <= bytes; i += line, k += line / 2) {
            const __m256i a = load32(in.even + k);
            const __m256i b = load32(in.odd + k);
            const __m256i lo = _mm256_unpacklo_epi8(a, b);
            const __m256i hi = _mm256_unpackhi_epi8(a, b);
            store32<S>(d + i, _mm256_permute2x128_si256(lo, hi, 0x20));
            store32<S>(d + i + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
        interleave_bytes(d, uy, vy, i, bytes);
    }
}
#endif

void copy_rows(std::uint8_t* dst, std::size_t dst_row, const std::uint8_t* src, std::ptrdiff_t pitch,
               std::size_t bytes, std::size_t rows, Stores stores) {
    const bool contiguous = pitch >= 0 && static_cast<std::size_t>(pitch) == bytes && dst_row == bytes;
    if (contiguous && stores == Stores::Cached) {
        std::memcpy(dst, src, bytes * rows);
        return;
    }
    if (contiguous) {
        // One long row: no partial lines in between.
        bytes *= rows;
        rows = 1;
    }
#ifdef LS_SSE2
#ifdef LS_AVX
    if (has_avx()) {
        stores == Stores::Streaming ? copy_rows_avx<Stores::Streaming>(dst, dst_row, src, pitch, bytes, rows)
                                    : copy_rows_avx<Stores::Cached>(dst, dst_row, src, pitch, bytes, rows);
    } else
#endif
    {
        stores == Stores::Streaming ? copy_rows_sse2<Stores::Streaming>(dst, dst_row, src, pitch, bytes, rows)
                                    : copy_rows_sse2<Stores::Cached>(dst, dst_row, src, pitch, bytes, rows);
    }
    // Streaming stores are weakly ordered: they must be visible before the
    // frame is published to the render thread.
    if (stores == Stores::Streaming) _mm_sfence();
#else
    (void)stores;
    for (std::size_t y = 0; y < rows; ++y) {
        std::memcpy(dst + y * dst_row, src + static_cast<std::ptrdiff_t>(y) * pitch, bytes);
    }
#endif
}

// Rows of interleaved chroma from two planes (U first) of `src_row` bytes per row.
void interleave_rows(std::uint8_t* dst, std::size_t dst_row, const std::uint8_t* u, const std::uint8_t* v,
                     std::size_t src_row, std::size_t pairs, std::size_t rows, Stores stores) {
#ifdef LS_SSE2
#ifdef LS_AVX
    if (has_avx2()) {
        stores == Stores::Streaming ? interleave_rows_avx2<Stores::Streaming>(dst, dst_row, u, v, src_row, pairs, rows)
                                    : interleave_rows_avx2<Stores::Cached>(dst, dst_row, u, v, src_row, pairs, rows);
    } else
#endif
    {
        stores == Stores::Streaming ? interleave_rows_sse2<Stores::Streaming>(dst, dst_row, u, v, src_row, pairs, rows)
                                    : interleave_rows_sse2<Stores::Cached>(dst, dst_row, u, v, src_row, pairs, rows);
    }
    if (stores == Stores::Streaming) _mm_sfence();
#else
    (void)stores;
    for (std::size_t y = 0; y < rows; ++y) {
        std::uint8_t* d = dst + y * dst_row;
        for (std::size_t i = 0; i < pairs; ++i) {
            d[2 * i] = u[y * src_row + i];
            d[2 * i + 1] = v[y * src_row + i];
        }
    }
#endif
}

Stores stores_for(const SampleLayout& layout) {
    return layout.expected >= streaming_threshold ? Stores::Streaming : Stores::Cached;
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
    const Stores stores = stores_for(layout);
    copy_rows(dst, layout.luma_row, src, static_cast<std::ptrdiff_t>(p), layout.luma_row, height, stores);
    dst += layout.luma_row * height;
    src += p * v;
    if (chroma_bytes == layout.chroma_row) {
        copy_rows(dst, layout.chroma_row, src, static_cast<std::ptrdiff_t>(p), chroma_bytes, m, stores);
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
    copy_rows(out.data(), r, in.start + in.first_row, in.pitch, r, height, stores_for(layout));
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
    const Stores stores = stores_for(layout);
    copy_rows(dst, width, src, static_cast<std::ptrdiff_t>(p), width, height, stores);
    dst += width * height;
    const std::uint8_t* first_plane = src + first;
    const std::uint8_t* second_plane = first_plane + plane;
    const std::uint8_t* u = subtype == SourceSubtype::I420 ? first_plane : second_plane;
    const std::uint8_t* v_plane = subtype == SourceSubtype::I420 ? second_plane : first_plane;
    interleave_rows(dst, layout.chroma_row, u, v_plane, q, cw, m, stores);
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

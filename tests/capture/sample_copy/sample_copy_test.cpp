/*
 * Checks copy_sample against made-up device memory: packed, planar and semi-planar pictures with
 * pitches, padding and row directions of many kinds. For each table entry, source_memory lays the
 * byte patterns out as a device would, view_of describes that memory as a lock, and reference
 * builds the expected bytes from the same patterns without looking at the memory. The table test
 * then compares the two, or demands that a malformed sample leaves the output alone. Separate
 * tests cover rows outside the lock, arithmetic at the integer limits, reuse of the output buffer
 * and the layout reported for each subtype.
 */
#include "capture/sample_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace ls {
namespace {

// Picture content by plane, row and byte: distinct enough that a row or plane
// taken from the wrong place, or U and V swapped, shows.
std::uint8_t luma(std::size_t y, std::size_t x) { return static_cast<std::uint8_t>(7 * y + 3 * x + 1); }
// Indexed by byte within an interleaved row, so neighbouring U and V bytes differ by 11. plane_u
// and plane_v are indexed by sample instead, because planar sources keep the two apart.
std::uint8_t chroma(std::size_t y, std::size_t x) { return static_cast<std::uint8_t>(5 * y + 11 * x + 60); }
std::uint8_t plane_u(std::size_t y, std::size_t x) { return static_cast<std::uint8_t>(13 * y + 2 * x + 150); }
std::uint8_t plane_v(std::size_t y, std::size_t x) { return static_cast<std::uint8_t>(17 * y + 5 * x + 30); }
// Fills everything that is not picture content. The patterns wrap at 256 and can produce this
// value too, so a misread shows through the comparison with the reference, not through the value
// alone.
constexpr std::uint8_t junk = 0xEE;

// Chooses the locked_view overload. TwoD hands over a pointer to the top picture row with a signed
// pitch, plus the start and length of the buffer; Plain has only start and length, so pitch and
// height are passed beside it.
enum class Lock { TwoD, Plain };

// The table fills this by position, so a new field belongs at the end with a default; otherwise
// the values of existing entries shift.
struct CopyCase {
    std::string name;
    SourceSubtype subtype;
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t pitch;       // negative: bottom-up
    std::uint32_t padded = 0; // rows of the first plane in memory; 0 = height
    // Applied after the whole layout is built, so -1 cuts the last byte of the last plane, and a
    // positive value appends junk behind it.
    std::ptrdiff_t extra = 0; // bytes added to (or cut from) the buffer's end
    Lock lock = Lock::TwoD;
    // False means copy_sample must return 0 and leave the output buffer as it was.
    bool delivered = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

bool semi_planar(SourceSubtype s) { return s == SourceSubtype::Nv12 || s == SourceSubtype::P010; }
bool planar(SourceSubtype s) { return s == SourceSubtype::I420 || s == SourceSubtype::Yv12; }

// cw and m are the chroma columns and rows, halved and rounded up. The two row fields are bytes
// per row in the tightly packed output, not in the source.
struct Geometry {
    std::size_t w, h, cw, m, luma_row, chroma_row;
};

// For 5x3, cw is 3 and m is 2. Nv12 then has luma rows of 5 bytes and chroma rows of 6, P010 has
// 10 and 12, and Yuy2 has rows of 12. Adding a size_t one widens the sum before it could wrap in
// 32 bits.
Geometry geometry(const CopyCase& c) {
    Geometry g{c.width, c.height, (c.width + std::size_t{1}) / 2, (c.height + std::size_t{1}) / 2, 0, 0};
    switch (c.subtype) {
    case SourceSubtype::Nv12:
    case SourceSubtype::I420:
    case SourceSubtype::Yv12: g.luma_row = g.w, g.chroma_row = 2 * g.cw; break;
    case SourceSubtype::P010: g.luma_row = 2 * g.w, g.chroma_row = 4 * g.cw; break;
    case SourceSubtype::Yuy2:
    // Two pixels share four bytes, so an odd width is rounded up to a whole pair. chroma_row stays
    // 0, which makes reference skip its chroma loop.
    case SourceSubtype::Uyvy: g.luma_row = 4 * g.cw; break;
    case SourceSubtype::Rgb32: g.luma_row = 4 * g.w; break;
    case SourceSubtype::Unsupported: break;
    }
    return g;
}

// The memory a device would hand over: planes at the pitch, padded rows, the
// chroma planes' own padding, and for negative pitches the rows bottom-up.
std::vector<std::uint8_t> source_memory(const CopyCase& c) {
    const Geometry g = geometry(c);
    const std::size_t p = static_cast<std::size_t>(std::abs(c.pitch));
    const std::size_t padded = c.padded ? c.padded : g.h;
    std::vector<std::uint8_t> memory;
    // Sizes the memory for all rows the caller asks for but writes only the picture's own rows,
    // leaving the padding as junk.
    auto luma_rows = [&](std::size_t rows_in_memory) {
        memory.assign(rows_in_memory * p, junk);
        for (std::size_t y = 0; y < g.h; ++y) {
            // Bottom-up pictures have their first row last in memory. With height 3 and 5 padded
            // rows, picture rows 0, 1 and 2 land in memory rows 4, 3 and 2, and the spare rows 0
            // and 1 keep the junk.
            const std::size_t row = c.pitch < 0 ? padded - 1 - y : y;
            // Stopping at the pitch keeps the entries whose pitch is shorter than a row from
            // writing into the next row or past the end.
            for (std::size_t x = 0; x < std::min(g.luma_row, p); ++x) memory[row * p + x] = luma(y, x);
        }
    };
    if (semi_planar(c.subtype)) {
        // The chroma plane is padded in proportion to the luma plane: 1088 luma rows bring 544
        // chroma rows, of which a picture 1080 high uses 540.
        const std::size_t chroma_rows_in_memory = (padded + 1) / 2;
        luma_rows(padded + chroma_rows_in_memory);
        for (std::size_t y = 0; y < g.m; ++y) {
            // At width 5 and pitch 5 a chroma row needs 6 bytes but only 5 fit, so the last V byte
            // does not exist in memory.
            for (std::size_t x = 0; x < std::min(p, g.chroma_row); ++x) memory[(padded + y) * p + x] = chroma(y, x);
        }
    } else if (planar(c.subtype)) {
        // Each chroma plane has half the luma pitch. The loop below has no limit at q, so planar
        // entries need a pitch of at least 2 * cw.
        const std::size_t q = p / 2;
        const std::size_t plane_rows = (padded + 1) / 2;
        luma_rows(padded);
        // Resizing keeps the luma rows already written. For 6x4 at pitch 6 the first chroma plane
        // starts at byte 24, the second at 30, and the total is 36.
        memory.resize(padded * p + 2 * q * plane_rows, junk);
        const std::size_t first = padded * p;
        const std::size_t second = first + q * plane_rows;
        const bool i420 = c.subtype == SourceSubtype::I420;
        for (std::size_t y = 0; y < g.m; ++y) {
            for (std::size_t x = 0; x < g.cw; ++x) {
                // I420 stores U first and Yv12 stores V first; only the plane offsets are
                // exchanged, the content stays the same.
                memory[(i420 ? first : second) + y * q + x] = plane_u(y, x);
                memory[(i420 ? second : first) + y * q + x] = plane_v(y, x);
            }
        }
    } else {
        luma_rows(padded);
    }
    // The sum is formed in signed arithmetic because extra may be negative.
    memory.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(memory.size()) + c.extra), junk);
    return memory;
}

// What the render thread must receive, built from the content alone.
std::vector<std::uint8_t> reference(const CopyCase& c) {
    const Geometry g = geometry(c);
    const std::size_t p = static_cast<std::size_t>(std::abs(c.pitch));
    std::vector<std::uint8_t> out;
    for (std::size_t y = 0; y < g.h; ++y) {
        for (std::size_t x = 0; x < g.luma_row; ++x) out.push_back(luma(y, x));
    }
    // The row limit alone would not stop packed formats, since m is set for them too; the zero
    // chroma_row does.
    for (std::size_t y = 0; y < g.m && g.chroma_row; ++y) {
        for (std::size_t x = 0; x < g.chroma_row; ++x) {
            if (planar(c.subtype)) {
                // Even bytes are U and odd bytes V, both from column x / 2, whichever plane came
                // first in the source.
                out.push_back(x % 2 == 0 ? plane_u(y, x / 2) : plane_v(y, x / 2));
            } else {
                // A pitch shorter than a packed chroma row leaves neutral chroma.
                out.push_back(x < p ? chroma(y, x) : 128);
            }
        }
    }
    return out;
}

// The view points into memory, which therefore has to outlive it. The padded height is not part of
// a view, so copy_sample has to work it out from the buffer length: 1920x1080 in 1088 rows is 1632
// rows of 1920 bytes, two thirds of which are luma.
LockedView view_of(const CopyCase& c, const std::vector<std::uint8_t>& memory) {
    const std::size_t p = static_cast<std::size_t>(std::abs(c.pitch));
    // Only the picture height goes along here, so entries with a plain lock leave padded at 0.
    if (c.lock == Lock::Plain) return locked_view(LockedPlain{memory.data(), memory.size()}, c.pitch, c.height);
    const std::size_t padded = c.padded ? c.padded : c.height;
    // For a bottom-up picture the top row is the last one in memory: with 5 padded rows of 16
    // bytes it starts at byte 64, and the walk goes on to 48 and 32.
    const std::size_t top = c.pitch < 0 ? (padded - 1) * p : 0;
    return locked_view(Locked2D{memory.data() + top, c.pitch, memory.data(), memory.size()});
}

class SampleCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SampleCopy, MatchesThePlainReferenceOrDropsTheSample) {
    const CopyCase& c = GetParam();
    const std::vector<std::uint8_t> memory = source_memory(c);
    // Required for dropped entries as well, even those with zero width or height: the layout takes
    // no pitch or memory, so the refusal has to come from copy_sample.
    const std::optional<SampleLayout> layout = sample_layout(c.subtype, c.width, c.height);
    ASSERT_TRUE(layout.has_value());

    // Starts with recognisable content of an unrelated size, so clearing, resizing or partly
    // writing it on a dropped sample shows, and a delivered one must replace it entirely.
    std::vector<std::uint8_t> out(5, 0x42);
    const std::size_t copied = copy_sample(c.subtype, c.width, c.height, view_of(c, memory), out);
    if (!c.delivered) {
        EXPECT_EQ(copied, 0u);
        EXPECT_EQ(out, std::vector<std::uint8_t>(5, 0x42)); // the buffer is untouched
        return;
    }
    const std::vector<std::uint8_t> expected = reference(c);
    EXPECT_EQ(layout->expected, expected.size());
    ASSERT_EQ(copied, expected.size());
    // Has to stop the test on failure, because std::mismatch below reads as many bytes from
    // expected as out holds.
    ASSERT_EQ(out.size(), expected.size());
    const auto mismatch = std::mismatch(out.begin(), out.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == out.end()) << "first wrong byte at " << (mismatch.first - out.begin());
}

const Lock plain = Lock::Plain;
using S = SourceSubtype;

// Names must be unique, as the last argument makes them test names. In the entry with trailing
// bytes, 24 rows plus 120 more make 144, which would suggest 96 luma rows; that is 80 beyond the
// height of 16, over the limit of 64, so the chroma is expected directly after row 16.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SampleCopy,
    ::testing::Values(
        // Semi-planar: the chroma plane follows the padded height when it lies within 64 rows.
        CopyCase{"Nv12_1080p_in_1088_rows", S::Nv12, 1920, 1080, 1920, 1088},
        CopyCase{"Nv12_1080p_pitched", S::Nv12, 1920, 1080, 2048},
        CopyCase{"Nv12_padding_of_exactly_64_rows", S::Nv12, 64, 16, 64, 80},
        CopyCase{"Nv12_trailing_bytes_beyond_64_rows_are_no_padding", S::Nv12, 64, 16, 64, 0, 64 * 120},
        CopyCase{"Nv12_odd_5x3_pitch_8", S::Nv12, 5, 3, 8},
        CopyCase{"Nv12_odd_pitch_one_short_of_a_chroma_row", S::Nv12, 5, 3, 5},
        CopyCase{"Nv12_1x1", S::Nv12, 1, 1, 2},
        CopyCase{"Nv12_plain_lock_packed", S::Nv12, 6, 4, 6, 0, 0, plain},
        CopyCase{"P010_pitched_and_padded", S::P010, 64, 36, 160, 40},
        CopyCase{"P010_odd_pitch_short", S::P010, 3, 3, 6},
        // Packed formats walk at the pitch, upwards when it is negative.
        CopyCase{"Yuy2_5x3_rows_of_12", S::Yuy2, 5, 3, 12},
        CopyCase{"Yuy2_pitched", S::Yuy2, 5, 3, 16},
        CopyCase{"Uyvy_4x2", S::Uyvy, 4, 2, 8},
        CopyCase{"Rgb32_top_down", S::Rgb32, 5, 3, 24},
        CopyCase{"Rgb32_bottom_up_2d", S::Rgb32, 5, 3, -24},
        CopyCase{"Rgb32_bottom_up_plain", S::Rgb32, 4, 3, -16, 0, 0, plain},
        CopyCase{"Rgb32_bottom_up_with_spare_rows_above", S::Rgb32, 4, 3, -16, 5},
        // Planar 4:2:0 becomes NV12 with U before V.
        CopyCase{"I420_6x4", S::I420, 6, 4, 6},
        CopyCase{"I420_odd_5x3_even_pitch", S::I420, 5, 3, 6},
        CopyCase{"I420_1080p_in_1088_rows", S::I420, 1920, 1080, 1920, 1088},
        CopyCase{"I420_pitched", S::I420, 10, 6, 16},
        CopyCase{"Yv12_swaps_back_to_u_v", S::Yv12, 6, 4, 6},
        CopyCase{"Yv12_padded", S::Yv12, 8, 6, 8, 10},
        CopyCase{"I420_2x1", S::I420, 2, 1, 2},
        CopyCase{"I420_plain_lock", S::I420, 6, 4, 6, 0, 0, plain},
        // Frames below the streaming size with rows long enough for the vector
        // loops: odd row sizes and pitches put destination and source rows at
        // every alignment, an odd picture size the interleaved chroma rows at
        // odd addresses.
        CopyCase{"Yuy2_odd_row_odd_pitch_cached", S::Yuy2, 837, 300, 1691},
        CopyCase{"Rgb32_odd_width_bottom_up_cached", S::Rgb32, 333, 201, -1345},
        CopyCase{"Nv12_odd_padded_cached", S::Nv12, 401, 301, 419, 310},
        CopyCase{"I420_odd_size_cached", S::I420, 401, 301, 410},
        CopyCase{"Yv12_odd_size_padded_cached", S::Yv12, 257, 129, 262, 136},
        // Frames large enough for streaming stores: odd row sizes put the
        // destination rows at every alignment, odd pitches the source rows.
        CopyCase{"Rgb32_1080p_pitched_large", S::Rgb32, 1920, 1080, 7936},
        CopyCase{"Rgb32_1080p_contiguous_large", S::Rgb32, 1920, 1080, 7680, 0, 0, plain},
        CopyCase{"Rgb32_odd_width_bottom_up_large", S::Rgb32, 1921, 1080, -7701, 1083},
        CopyCase{"Yuy2_odd_row_odd_pitch_large", S::Yuy2, 3837, 1080, 7691},
        CopyCase{"Nv12_odd_4k_padded_large", S::Nv12, 3841, 2161, 3859, 2176},
        CopyCase{"P010_2160p_padded_large", S::P010, 3840, 2160, 7936, 2176},
        CopyCase{"P010_odd_pitch_short_large", S::P010, 3841, 2161, 7682},
        CopyCase{"I420_odd_4k_large", S::I420, 3841, 2161, 3862, 2170},
        CopyCase{"Yv12_720p_large", S::Yv12, 1280, 720, 1280},
        // Dropped: too short, negative pitch for the planes, pitch shorter than a row.
        CopyCase{"Nv12_one_byte_short", S::Nv12, 8, 4, 8, 0, -1, Lock::TwoD, false},
        CopyCase{"Nv12_negative_pitch", S::Nv12, 8, 4, -8, 0, 0, Lock::TwoD, false},
        CopyCase{"Nv12_pitch_below_row", S::Nv12, 8, 4, 7, 0, 0, Lock::TwoD, false},
        CopyCase{"P010_negative_pitch_plain", S::P010, 8, 4, -16, 0, 0, plain, false},
        CopyCase{"P010_one_byte_short", S::P010, 8, 4, 16, 0, -1, Lock::TwoD, false},
        CopyCase{"I420_negative_pitch", S::I420, 8, 4, -8, 0, 0, Lock::TwoD, false},
        CopyCase{"Yv12_negative_pitch_plain", S::Yv12, 8, 4, -8, 0, 0, plain, false},
        CopyCase{"I420_one_byte_short", S::I420, 8, 4, 8, 0, -1, Lock::TwoD, false},
        CopyCase{"Yuy2_one_byte_short", S::Yuy2, 5, 3, 12, 0, -1, Lock::TwoD, false},
        CopyCase{"Yuy2_pitch_below_row", S::Yuy2, 5, 3, 11, 0, 0, Lock::TwoD, false},
        CopyCase{"Rgb32_bottom_up_plain_short", S::Rgb32, 4, 3, -16, 0, -1, plain, false},
        CopyCase{"Rgb32_zero_pitch", S::Rgb32, 4, 3, 0, 0, 0, plain, false},
        CopyCase{"Yuy2_height_0", S::Yuy2, 4, 0, 8, 1, 0, Lock::TwoD, false},
        CopyCase{"Nv12_width_0", S::Nv12, 0, 4, 8, 0, 0, Lock::TwoD, false}),
    [](const ::testing::TestParamInfo<CopyCase>& param) { return param.param.name; });

// Views whose rows the lock does not contain, whatever the pitch claims.
TEST(SampleCopyBounds, RowsOutsideTheLockAreNeverRead) {
    // Holds 192 bytes, room for four 4x3 pictures with rows of 16 bytes, so a refusal comes from
    // where the rows lie and not from a buffer that is too small.
    std::vector<std::uint8_t> memory(4 * 16 * 3, 1);
    std::vector<std::uint8_t> out;
    const std::uint8_t* start = memory.data();
    struct Case {
        const char* name;
        Locked2D lock;
    };
    // The first bottom-up entry puts its rows at bytes 16, 0 and -16, so only the third leaves the
    // lock. The second starts at byte 184, and its row would end at 200 of 192.
    const std::vector<Case> cases = {
        {"first row before the buffer", {start - 16, 16, start + 16, memory.size() - 16}},
        {"first row past the end", {start + memory.size() + 16, 16, start, memory.size()}},
        // Bottom-up, but the top row is said to be the second row: the walk
        // would leave the buffer at its start.
        {"bottom-up walk below the start", {start + 16, -16, start, memory.size()}},
        {"bottom-up top row ending past the end", {start + memory.size() - 8, -16, start, memory.size()}},
        {"no memory", {nullptr, 16, nullptr, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copy_sample(SourceSubtype::Rgb32, 4, 3, locked_view(c.lock), out), 0u);
        EXPECT_TRUE(out.empty());
    }
    // The same memory read correctly, for contrast.
    EXPECT_EQ(copy_sample(SourceSubtype::Rgb32, 4, 3, locked_view(Locked2D{start + 32, -16, start, 48}), out), 48u);
}

// With both sizes at their maximum the byte count exceeds even 64 bits, and a wrapped product
// could pass for a small one that fits the 4096 bytes.
TEST(SampleCopyBounds, HugeSizesAndPitchesAreRejectedNotWrapped) {
    std::vector<std::uint8_t> memory(4096, 1);
    std::vector<std::uint8_t> out;
    const LockedView view = locked_view(Locked2D{memory.data(), 0x7FFFFFFF, memory.data(), memory.size()});
    for (SourceSubtype subtype : {SourceSubtype::Nv12, SourceSubtype::P010, SourceSubtype::Yuy2, SourceSubtype::I420,
                                  SourceSubtype::Rgb32}) {
        EXPECT_EQ(copy_sample(subtype, 0xFFFFFFFFu, 0xFFFFFFFFu, view, out), 0u);
        // An ordinary picture size, so here the pitch alone must cause the refusal: the second row
        // would already start almost 2 GiB into the buffer.
        EXPECT_EQ(copy_sample(subtype, 16, 64, view, out), 0u);
    }
    // Written as a subtraction because the smallest 32-bit value has no plain signed literal. Its
    // magnitude does not fit in 32 bits either, and with this height the top row would lie 2^63 -
    // 2^32 bytes in.
    const LockedView bottom_up = locked_view(LockedPlain{memory.data(), memory.size()}, -0x7FFFFFFF - 1, 0xFFFFFFFFu);
    EXPECT_EQ(copy_sample(SourceSubtype::Rgb32, 4, 0xFFFFFFFFu, bottom_up, out), 0u);
    EXPECT_TRUE(out.empty());
}

// A 16x4 Nv12 picture takes 64 luma and 32 chroma bytes, exactly the 96 reserved. The first round
// grows an empty vector and the later ones overwrite a full one; an unchanged data pointer shows
// that neither reallocated.
TEST(SampleCopyBuffer, APooledBufferIsReusedWithoutReallocation) {
    std::vector<std::uint8_t> memory(16 * 6, 9);
    std::vector<std::uint8_t> out;
    out.reserve(16 * 6);
    const std::uint8_t* data = out.data();
    const LockedView view = locked_view(Locked2D{memory.data(), 16, memory.data(), memory.size()});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(copy_sample(SourceSubtype::Nv12, 16, 4, view, out), 16u * 6);
        EXPECT_EQ(out.data(), data);
    }
}

// Planar sources report Nv12 because the copy interleaves their chroma. The odd 5x3 size makes the
// rounding count: Nv12 needs 15 luma and 12 chroma bytes, 27 in all.
TEST(SampleCopyLayout, OutputFormatPerSubtype) {
    const std::vector<std::pair<SourceSubtype, PixelFormat>> cases = {
        {S::Nv12, PixelFormat::Nv12}, {S::I420, PixelFormat::Nv12}, {S::Yv12, PixelFormat::Nv12},
        {S::P010, PixelFormat::P010}, {S::Yuy2, PixelFormat::Yuy2}, {S::Uyvy, PixelFormat::Uyvy},
        {S::Rgb32, PixelFormat::Bgra},
    };
    for (const auto& [subtype, format] : cases) {
        const std::optional<SampleLayout> layout = sample_layout(subtype, 5, 3);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->format, format);
        // sample_layout and frame_size must agree on the byte count for the output format.
        EXPECT_EQ(layout->expected, frame_size(format, 5, 3));
    }
    // An unsupported subtype yields no layout at all, not one with a size of zero.
    EXPECT_FALSE(sample_layout(S::Unsupported, 5, 3).has_value());
}

} // namespace
} // namespace ls

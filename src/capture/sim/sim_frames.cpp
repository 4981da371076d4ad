/*
 * Builds the bytes a simulated capture device puts in a sample buffer. expected_frame makes the
 * packed picture from a media type and a sequence number, and lay_out_sample spreads that picture,
 * or one passed in, over memory with the pitch, padding, row order and truncation the layout asks
 * for. Planar 4:2:0 pictures are held with interleaved chroma and split into separate planes when
 * laid out. shape_of and output_format classify the same subtypes and have to be changed together.
 * There is no shared state.
 */
#include "capture/sim/sim_frames.h"

#include <algorithm>

namespace ls::sim {

namespace {

// Rows count from zero in each plane and i counts bytes, not pixels. For sequence 5, row 2, byte
// 4, plane 1 the sum is 5 + 14 + 12 + 101 = 132.
std::uint8_t pattern(std::uint32_t sequence, std::size_t row, std::size_t i, std::size_t plane) {
    return static_cast<std::uint8_t>((sequence + 7 * row + 3 * i + 101 * plane) % 256);
}

// The packed frame size carries the width in its high half and the height in its low half; a type
// without a size counts as 0 x 0.
std::uint32_t type_width(const MediaType& t) { return t.frame_size ? high_half(*t.frame_size) : 0; }
std::uint32_t type_height(const MediaType& t) { return t.frame_size ? low_half(*t.frame_size) : 0; }

enum class Shape : std::uint8_t { Packed, SemiPlanar, Planar, Opaque };

// Any subtype given a shape other than Opaque must also have an output_format, because
// lay_out_sample dereferences that result without testing it.
Shape shape_of(const Guid& g) {
    if (g == subtype::nv12 || g == subtype::p010) return Shape::SemiPlanar;
    if (g == subtype::i420 || g == subtype::iyuv || g == subtype::yv12) return Shape::Planar;
    if (g == subtype::yuy2 || g == subtype::uyvy || g == subtype::rgb32 || g == subtype::argb32) return Shape::Packed;
    return Shape::Opaque;
}

std::int32_t signed_pitch(std::size_t abs_pitch, bool bottom_up) {
    const auto p = static_cast<std::int32_t>(abs_pitch);
    return bottom_up ? -p : p;
}

} // namespace

SampleMemory lay_out_sample(const MediaType& type, const SimBufferLayout& layout, std::uint32_t sequence,
                            std::vector<std::uint8_t> given) {
    SampleMemory m;
    const std::uint32_t w = type_width(type);
    const std::uint32_t h = type_height(type);
    const Guid sub = type.subtype.value_or(Guid{});
    // A picture passed in has to hold the complete packed planes for the type's size, since the
    // row copies below take their offsets from the plane layout and not from the vector's length.
    const std::vector<std::uint8_t> picture = given.empty() ? expected_frame(type, sequence) : std::move(given);
    const Shape shape = shape_of(sub);
    // The picture is also empty when the type lacks a size, so the plane code below can count on a
    // size and a known format.
    if (shape == Shape::Opaque || picture.empty()) {
        // A compressed or foreign payload: the program cannot read it anyway.
        m.bytes.assign(static_cast<std::size_t>(w) * h + 16, static_cast<std::uint8_t>(sequence));
        m.pitch = static_cast<std::int32_t>(w);
    } else {
        const PlaneLayout pl = plane_layout(*output_format(sub), w, h);
        // The two lock styles take their geometry from different places: a 2D buffer ignores the
        // type's stride, and a plain buffer ignores bottom_up and row_padding. With two_d off and
        // a stride of -2560, the rows are 2560 bytes apart and stored bottom-up.
        const std::optional<std::int32_t> stride = layout.two_d ? std::nullopt : type.default_stride;
        const bool bottom_up = layout.two_d ? layout.bottom_up : (stride && *stride < 0);
        const std::size_t padding = layout.two_d ? layout.row_padding : 0;
        // A padded_rows value below the height has no effect, so the picture's rows fit in the
        // first plane.
        const std::size_t rows = std::max<std::size_t>(h, layout.padded_rows);
        // In the packed picture the chroma follows the last luma row without a gap.
        const std::uint8_t* chroma_src = picture.data() + pl.luma_row * pl.luma_rows;
        if (shape == Shape::Packed) {
            const std::size_t pitch = stride ? static_cast<std::size_t>(*stride < 0 ? -*stride : *stride)
                                             : pl.luma_row + padding;
            // The packed shape allocates h rows, so padded_rows does not apply here. The fill
            // value stays visible wherever no picture byte lands, such as in row padding.
            m.bytes.assign(pitch * h, 0x5a);
            const std::size_t n = std::min(pitch, pl.luma_row);
            for (std::size_t y = 0; y < h; ++y) {
                // With h = 4 and bottom-up order, picture row 0 lands at 3 * pitch and row 3 at 0.
                // first_row then points at 3 * pitch, and the negative pitch walks back through
                // memory.
                const std::size_t at = (bottom_up ? h - 1 - y : y) * pitch;
                std::copy_n(picture.data() + y * pl.luma_row, n, m.bytes.data() + at);
            }
            m.first_row = bottom_up && h > 0 ? (h - 1) * pitch : 0;
            m.pitch = signed_pitch(pitch, bottom_up);
        } else if (shape == Shape::SemiPlanar) {
            const std::size_t pitch = stride ? static_cast<std::size_t>(*stride < 0 ? -*stride : *stride)
                                             : std::max(pl.luma_row, pl.chroma_row) + padding;
            // A padded plane height pads the chroma plane too (half as many rows).
            m.bytes.assign(pitch * (rows + std::max(pl.chroma_rows, (rows + 1) / 2)), 0x10);
            for (std::size_t y = 0; y < h; ++y) {
                const std::size_t at = (bottom_up ? h - 1 - y : y) * pitch;
                std::copy_n(picture.data() + y * pl.luma_row, std::min(pitch, pl.luma_row), m.bytes.data() + at);
            }
            // Chroma starts after the padded luma rows, not after the picture height: 1080 lines
            // padded to 1088 put it at 1088 * pitch. Its rows run top-down even when luma is
            // bottom-up.
            for (std::size_t y = 0; y < pl.chroma_rows; ++y) {
                std::copy_n(chroma_src + y * pl.chroma_row, std::min(pitch, pl.chroma_row),
                            m.bytes.data() + (rows + y) * pitch);
            }
            m.first_row = bottom_up && h > 0 ? (h - 1) * pitch : 0;
            m.pitch = signed_pitch(pitch, bottom_up);
        } else {
            // Three planes; the chroma planes have half the pitch of the luma plane.
            const std::size_t cw = (static_cast<std::size_t>(w) + 1) / 2;
            // Without a stride the pitch starts from twice the rounded-up chroma width, so an odd
            // width still has room for its last chroma sample: w = 5 gives cw = 3, pitch 6 and q =
            // 3.
            const std::size_t pitch = stride ? static_cast<std::size_t>(*stride < 0 ? -*stride : *stride)
                                             : 2 * cw + padding;
            const std::size_t q = pitch / 2;
            const std::size_t plane_rows = (rows + 1) / 2;
            m.bytes.assign(pitch * rows + 2 * q * plane_rows, 0x10);
            for (std::size_t y = 0; y < h; ++y) {
                const std::size_t at = (bottom_up ? h - 1 - y : y) * pitch;
                std::copy_n(picture.data() + y * pl.luma_row, std::min(pitch, pl.luma_row), m.bytes.data() + at);
            }
            // YV12 stores V ahead of U, while I420 and IYUV store U first.
            const bool v_first = sub == subtype::yv12;
            std::uint8_t* first = m.bytes.data() + pitch * rows;
            std::uint8_t* second = first + q * plane_rows;
            std::uint8_t* u_plane = v_first ? second : first;
            std::uint8_t* v_plane = v_first ? first : second;
            for (std::size_t y = 0; y < pl.chroma_rows; ++y) {
                // The source holds U and V as byte pairs, so sample j comes from bytes 2j and 2j +
                // 1. The bound q keeps a narrow stride from spilling into the next row.
                for (std::size_t j = 0; j < std::min(cw, q); ++j) {
                    u_plane[y * q + j] = chroma_src[y * pl.chroma_row + 2 * j];
                    v_plane[y * q + j] = chroma_src[y * pl.chroma_row + 2 * j + 1];
                }
            }
            m.first_row = bottom_up && h > 0 ? (h - 1) * pitch : 0;
            m.pitch = signed_pitch(pitch, bottom_up);
        }
    }
    // The cut is limited to the buffer's size, so the subtraction cannot wrap. first_row and pitch
    // keep their untruncated values, which is why SimBuffer limits first_row again when it is
    // locked.
    m.bytes.resize(m.bytes.size() - std::min(layout.shortfall, m.bytes.size()));
    return m;
}


std::optional<PixelFormat> output_format(const Guid& sub) {
    if (sub == subtype::nv12 || sub == subtype::i420 || sub == subtype::iyuv || sub == subtype::yv12)
        return PixelFormat::Nv12;
    if (sub == subtype::p010) return PixelFormat::P010;
    if (sub == subtype::yuy2) return PixelFormat::Yuy2;
    if (sub == subtype::uyvy) return PixelFormat::Uyvy;
    if (sub == subtype::rgb32 || sub == subtype::argb32) return PixelFormat::Bgra;
    return std::nullopt;
}

std::vector<std::uint8_t> expected_frame(const MediaType& type, std::uint32_t sequence) {
    if (!type.subtype || !type.frame_size) return {};
    const std::optional<PixelFormat> format = output_format(*type.subtype);
    if (!format) return {};
    const PlaneLayout pl = plane_layout(*format, type_width(type), type_height(type));
    std::vector<std::uint8_t> out(pl.total());
    std::uint8_t* p = out.data();
    // Luma is written first and chroma second through one running pointer, so both loops together
    // must fill exactly pl.total() bytes.
    for (std::size_t y = 0; y < pl.luma_rows; ++y)
        for (std::size_t i = 0; i < pl.luma_row; ++i) *p++ = pattern(sequence, y, i, 0);
    for (std::size_t y = 0; y < pl.chroma_rows; ++y)
        for (std::size_t i = 0; i < pl.chroma_row; ++i) *p++ = pattern(sequence, y, i, 1);
    return out;
}

} // namespace ls::sim

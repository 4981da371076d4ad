/*
 * Turns frame formats and sizes into the plain numbers the two GPU passes need. range_constants
 * and matrix_id feed conversion_constants, which fills the block for turning source samples into
 * the intermediate picture; scale_constants fills a block of the same layout for drawing that
 * picture, taking the level and output mode from its setup. source_planes describes how a frame's
 * buffer splits into textures, with offsets that assume tightly packed rows. No function keeps
 * state between calls, so results depend on the arguments alone.
 */
#include "render/gpu_plan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ls {
namespace {

// The offset is not checked: it must leave four bytes before the end of the block, so 60 is the
// largest. Copying bytes avoids accessing the byte array through a float pointer.
void put(ConstantBlock& block, std::size_t offset, float value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

constexpr float f(double value) { return static_cast<float>(value); }

} // namespace

RangeConstants range_constants(PixelFormat format, bool full_range) {
    if (format == PixelFormat::P010) {
        // Full-range 10-bit white is 1023 × 64 = 65472, short of 65535, so a scale slightly above
        // 1 is needed to bring it to exactly 1.0.
        if (full_range) return {0.0f, f(65535.0 / 65472.0), f(65535.0 / 65472.0), f(32768.0 / 65535.0)};
        // The 10-bit limits shifted up by six bits: black 64 gives 4096, the luma span 876 gives
        // 56064, the chroma span 896 gives 57344 and the chroma midpoint 512 gives 32768.
        return {f(4096.0 / 65535.0), f(65535.0 / 56064.0), f(65535.0 / 57344.0), f(32768.0 / 65535.0)};
    }
    if (full_range) return {0.0f, 1.0f, 1.0f, f(128.0 / 255.0)};
    // Limited white 235 becomes (235 − 16) / 255 × 255 / 219 = 1.0, and the chroma maximum 240
    // becomes (240 − 128) / 255 × 255 / 224 = 0.5.
    return {f(16.0 / 255.0), f(255.0 / 219.0), f(255.0 / 224.0), f(128.0 / 255.0)};
}

float matrix_id(Matrix matrix) {
    switch (matrix) {
    case Matrix::Bt601: return 0.0f;
    case Matrix::Bt2020: return 2.0f;
    case Matrix::Bt709:
    case Matrix::Auto: break;
    }
    return 1.0f;
}

ConstantBlock conversion_constants(PixelFormat format, const RenderParams& params, std::uint32_t width,
                                   std::uint32_t height, std::optional<std::uint32_t> field) {
    ConstantBlock block{};
    const RangeConstants range = range_constants(format, params.full_range);
    put(block, constant_offset::y_off, range.y_off);
    put(block, constant_offset::y_scale, range.y_scale);
    put(block, constant_offset::c_scale, range.c_scale);
    put(block, constant_offset::c_mid, range.c_mid);
    put(block, constant_offset::matrix_id, matrix_id(params.matrix));
    put(block, constant_offset::src_size, static_cast<float>(width));
    put(block, constant_offset::src_size + 4, static_cast<float>(height));
    // Just the lowest bit counts, so field 7 is stored as 1.0. The whole-frame marker is negative
    // because 0 is a valid parity.
    put(block, constant_offset::field, field ? static_cast<float>(*field & 1u) : -1.0f);
    return block;
}

OutputMode output_mode(Transfer transfer, bool hdr_output) {
    // hdr_output is ignored for an SDR picture, which stays Direct even on an HDR swap chain.
    if (!is_hdr(transfer)) return OutputMode::Direct;
    return hdr_output ? OutputMode::ScRgb : OutputMode::ToneMapped;
}

OutputMode screenshot_output_mode(Transfer transfer) {
    return is_hdr(transfer) ? OutputMode::ToneMapped : OutputMode::Direct;
}

ScaleLevel scale_level(std::uint32_t src_width, std::uint32_t src_height, const RectF& rect,
                       std::uint32_t mip_count) {
    const double qx = static_cast<double>(src_width) / static_cast<double>(rect.width);
    const double qy = static_cast<double>(src_height) / static_cast<double>(rect.height);
    double ratio = std::max(qx, qy);
    // 0 / 0 gives NaN, and std::max with a NaN depends on argument order, so the other axis is
    // chosen explicitly.
    if (std::isnan(qx)) ratio = qy;
    if (std::isnan(qy)) ratio = qx;
    ScaleLevel level;
    // Written as a negated comparison so that a ratio still NaN on both axes also returns level 0
    // without mips.
    if (!(ratio > 1.001)) return level;
    // The cap also tames an infinite ratio from an empty rectangle. Halving 3840 × 2160 to 1920 ×
    // 1080 gives log2(2) = 1; with a single mip the cap is 0 and no mips are generated.
    const double last = mip_count > 0 ? static_cast<double>(mip_count - 1) : 0.0;
    level.lod = static_cast<float>(std::min(std::log2(ratio), last));
    level.generate_mips = level.lod > 0.0f;
    return level;
}

ConstantBlock scale_constants(const ScaleSetup& setup) {
    ConstantBlock block{};
    put(block, constant_offset::src_size, static_cast<float>(setup.src_width));
    put(block, constant_offset::src_size + 4, static_cast<float>(setup.src_height));
    put(block, constant_offset::dst_size, setup.rect.width);
    put(block, constant_offset::dst_size + 4, setup.rect.height);
    put(block, constant_offset::lod, setup.lod);
    put(block, constant_offset::sharp, setup.sharp ? 1.0f : 0.0f);
    put(block, constant_offset::out_mode, static_cast<float>(static_cast<std::uint8_t>(setup.mode)));
    put(block, constant_offset::transfer, setup.transfer == Transfer::Hlg ? 2.0f : 1.0f);
    put(block, constant_offset::peak, tone_map_peak);
    return block;
}

float constant_at(const ConstantBlock& block, std::size_t offset) {
    float value = 0.0f;
    // An offset above 60 reads nothing and yields 0.
    if (offset <= block.size() - sizeof value) std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

IntermediateFormat intermediate_format(Transfer transfer) {
    return is_hdr(transfer) ? IntermediateFormat::Rgb10A2 : IntermediateFormat::Rgba8;
}

std::uint32_t mip_count(std::uint32_t width, std::uint32_t height) {
    // The bit width of 0 is 0, so an empty picture needs the floor of 1.
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::bit_width(std::max(width, height))), 1u);
}

std::size_t SourcePlanes::bytes() const {
    std::size_t total = plane0.offset + plane0.row_pitch * plane0.height;
    // The second plane lies behind the first, so its end is the size of the whole buffer. NV12 at
    // 1920 × 1080: 2073600 + 1920 × 540 = 3110400 bytes.
    if (plane1) total = plane1->offset + plane1->row_pitch * plane1->height;
    return total;
}

SourcePlanes source_planes(PixelFormat format, std::uint32_t width, std::uint32_t height) {
    // Rounds up without the overflow that width + 1 could cause: 5 gives 5 − 2 = 3.
    const std::uint32_t cw = width - width / 2;
    const std::uint32_t ch = height - height / 2;
    // Widened first so that the pitch and offset products below are computed in std::size_t rather
    // than 32 bits.
    const std::size_t w = width;
    SourcePlanes planes;
    switch (format) {
    case PixelFormat::Nv12:
        planes.plane0 = {width, height, TexelFormat::R8, w, 0};
        planes.plane1 = PlaneTexture{cw, ch, TexelFormat::Rg8, 2 * std::size_t{cw}, w * height};
        break;
    case PixelFormat::P010:
        planes.plane0 = {width, height, TexelFormat::R16, 2 * w, 0};
        planes.plane1 = PlaneTexture{cw, ch, TexelFormat::Rg16, 4 * std::size_t{cw}, 2 * w * height};
        break;
    case PixelFormat::Yuy2:
        planes.plane0 = {cw, height, TexelFormat::Rgba8, 4 * std::size_t{cw}, 0};
        break;
    case PixelFormat::Uyvy:
        // Same layout as YUY2; the two differ in byte order within the texel, which this plan does
        // not record.
        planes.plane0 = {cw, height, TexelFormat::Rgba8, 4 * std::size_t{cw}, 0};
        break;
    case PixelFormat::Bgra:
        planes.plane0 = {width, height, TexelFormat::Bgra8, 4 * w, 0};
        break;
    }
    return planes;
}

} // namespace ls

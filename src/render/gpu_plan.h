#pragma once
// The numbers both GPU passes are driven by, decided on the CPU: the 64-byte
// constant block the shaders read, the source texture of each plane, the
// intermediate picture's format and mip count, and the scaling pass's level of
// detail and output mode. Pure functions without allocation, so the render
// thread can run them for every frame; no platform code.

#include "capture/frame.h"
#include "render/render_params.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ls {

// The constant block as the shaders see it: sixteen 32-bit floats.
using ConstantBlock = std::array<std::byte, 64>;

// Byte offsets of the fields of the constant block.
namespace constant_offset {
constexpr std::size_t y_off = 0;
constexpr std::size_t y_scale = 4;
constexpr std::size_t c_scale = 8;
constexpr std::size_t matrix_id = 12;
constexpr std::size_t src_size = 16; // width, height
constexpr std::size_t dst_size = 24; // width, height
constexpr std::size_t lod = 32;
constexpr std::size_t sharp = 36;
constexpr std::size_t field = 40;
constexpr std::size_t out_mode = 44;
constexpr std::size_t transfer = 48;
constexpr std::size_t peak = 52;
constexpr std::size_t c_mid = 56;
} // namespace constant_offset

// Black level and scale of luma (or RGB) and chroma for one source depth and range.
struct RangeConstants {
    float y_off = 0.0f;
    float y_scale = 1.0f;
    float c_scale = 1.0f;
    float c_mid = 0.0f;
    bool operator==(const RangeConstants&) const = default;
};
// P010 has its own rows (10 bits in the top of 16); every other format is 8-bit.
RangeConstants range_constants(PixelFormat format, bool full_range);

// 0 BT.601, 2 BT.2020, 1 for BT.709 and an unresolved Auto.
float matrix_id(Matrix matrix);

// The conversion pass: range constants, matrix, frame size and the parity of
// the field to keep (none: the whole frame); everything else 0.
ConstantBlock conversion_constants(PixelFormat format, const RenderParams& params, std::uint32_t width,
                                   std::uint32_t height, std::optional<std::uint32_t> field);

// What the scaling pass writes: 0 the picture's RGB, 1 tone-mapped SDR,
// 2 linear scRGB for an HDR swap chain.
enum class OutputMode : std::uint8_t { Direct = 0, ToneMapped = 1, ScRgb = 2 };
// Window: HDR pictures go to scRGB on an HDR swap chain, else tone-mapped.
OutputMode output_mode(Transfer transfer, bool hdr_output);
// Screenshots are always SDR.
OutputMode screenshot_output_mode(Transfer transfer);

// The reference peak of the tone map: 1000 nits over the 203-nit reference white.
constexpr float tone_map_peak = static_cast<float>(1000.0 / 203.0);

struct RectF {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const RectF&) const = default;
};

// Level of detail of the scaling pass; generate_mips when a reduced mip is read.
struct ScaleLevel {
    float lod = 0.0f;
    bool generate_mips = false;
    bool operator==(const ScaleLevel&) const = default;
};
// The stronger of the two reductions (a quotient that is not a number yields to
// the other); above 1.001 the level is log2 of it, at most the last mip.
ScaleLevel scale_level(std::uint32_t src_width, std::uint32_t src_height, const RectF& rect,
                       std::uint32_t mip_count);

struct ScaleSetup {
    std::uint32_t src_width = 0;
    std::uint32_t src_height = 0;
    RectF rect;
    float lod = 0.0f;
    bool sharp = false;
    OutputMode mode = OutputMode::Direct;
    Transfer transfer = Transfer::Sdr; // of the picture; only HLG differs in the block
};
// The scaling pass: sizes, level, filter, output mode, transfer (2 HLG, else 1)
// and the peak; everything else 0.
ConstantBlock scale_constants(const ScaleSetup& setup);

// Reads one float of a block (tests and diagnostics).
float constant_at(const ConstantBlock& block, std::size_t offset);

// The converted picture keeps 8 bits for SDR, 10 for PQ- and HLG-coded values.
enum class IntermediateFormat : std::uint8_t { Rgba8, Rgb10A2 };
IntermediateFormat intermediate_format(Transfer transfer);
// Bit length of the larger side: a full mip chain (1920 × 1080 → 11); at least 1.
std::uint32_t mip_count(std::uint32_t width, std::uint32_t height);

// Texel layouts of the source textures.
enum class TexelFormat : std::uint8_t { R8, Rg8, R16, Rg16, Rgba8, Bgra8 };

struct PlaneTexture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TexelFormat format = TexelFormat::R8;
    std::size_t row_pitch = 0; // bytes per row in the frame's buffer
    std::size_t offset = 0;    // of the plane's first byte in the frame's buffer
    bool operator==(const PlaneTexture&) const = default;
};

struct SourcePlanes {
    PlaneTexture plane0;
    std::optional<PlaneTexture> plane1; // NV12 and P010 only
    // Bytes the frame's buffer must hold for both planes.
    std::size_t bytes() const;
    bool operator==(const SourcePlanes&) const = default;
};
// 4:2:2 formats hold two pixels per RGBA texel; chroma sizes round up.
SourcePlanes source_planes(PixelFormat format, std::uint32_t width, std::uint32_t height);

} // namespace ls

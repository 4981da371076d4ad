/*
 * Checks the arithmetic behind a GPU frame without a graphics device: the constant blocks the
 * shader reads, the mip level and output mode for scaling, and the textures a frame is split into.
 * Expected values are written out as fractions, table rows and byte offsets, so a changed formula
 * or a moved field fails here. Parameterized suites carry the tables, while plain tests read
 * blocks back through at(). The plane tests also compare the layout with frame_size, which ties
 * the textures to the size of the frame in memory.
 */
#include "render/gpu_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

namespace ls {
namespace {

// Reads the float at a byte offset the shader sees, independently of the
// packing code's own offset names.
float at(const ConstantBlock& block, std::size_t offset) {
    float v;
    // Copying the bytes avoids an aliased or misaligned float read; the caller must keep offset +
    // 4 inside the block.
    std::memcpy(&v, block.data() + offset, 4);
    return v;
}

struct RangeCase {
    PixelFormat format;
    bool full;
    double y_off, y_scale, c_scale, c_mid; // exact fractions
};

class RangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, ExactFractionsAsFloats) {
    const RangeCase& c = GetParam();
    const RangeConstants r = range_constants(c.format, c.full);
    // Equality is exact: the result must be the fraction rounded to the nearest float.
    EXPECT_EQ(r.y_off, static_cast<float>(c.y_off));
    EXPECT_EQ(r.y_scale, static_cast<float>(c.y_scale));
    EXPECT_EQ(r.c_scale, static_cast<float>(c.c_scale));
    EXPECT_EQ(r.c_mid, static_cast<float>(c.c_mid));
}

// In order y_off, y_scale, c_scale, c_mid. Limited 8-bit luma runs from 16 to 235: (235 − 16) /
// 255 × 255 / 219 is 1, and 16 maps to 0.
constexpr double limited8[] = {16.0 / 255, 255.0 / 219, 255.0 / 224, 128.0 / 255};
constexpr double full8[] = {0.0, 1.0, 1.0, 128.0 / 255};
// The 10-bit codes sit in the upper bits of a 16-bit texel, so each is multiplied by 64: 64 × 64 =
// 4096, (940 − 64) × 64 = 56064 and 512 × 64 = 32768.
constexpr double limited10[] = {4096.0 / 65535, 65535.0 / 56064, 65535.0 / 57344, 32768.0 / 65535};
// The largest code, 1023, is stored as 65472 rather than 65535, so full range still needs a scale
// slightly above 1.
constexpr double full10[] = {0.0, 65535.0 / 65472, 65535.0 / 65472, 32768.0 / 65535};

// The array reference fixes the length at four, so a table with a missing or extra value does not
// compile.
RangeCase range_case(PixelFormat f, bool full, const double (&v)[4]) { return {f, full, v[0], v[1], v[2], v[3]}; }

INSTANTIATE_TEST_SUITE_P(
    Table, RangeTest,
    testing::Values(range_case(PixelFormat::Nv12, false, limited8), range_case(PixelFormat::Nv12, true, full8),
                    range_case(PixelFormat::Yuy2, false, limited8), range_case(PixelFormat::Uyvy, true, full8),
                    range_case(PixelFormat::Bgra, false, limited8), range_case(PixelFormat::Bgra, true, full8),
                    range_case(PixelFormat::P010, false, limited10), range_case(PixelFormat::P010, true, full10)));

// Written decimals catch a mistake made in both the fractions and the code. The parameterized
// suite registers as Table/RangeTest, so this plain test can use the same name.
TEST(RangeTest, DecimalValuesOfTheTable) {
    const RangeConstants l8 = range_constants(PixelFormat::Nv12, false);
    EXPECT_NEAR(l8.y_off, 0.0627451, 1e-7);
    EXPECT_NEAR(l8.y_scale, 1.1643835, 1e-7);
    EXPECT_NEAR(l8.c_scale, 1.1383929, 1e-7);
    EXPECT_NEAR(l8.c_mid, 0.5019608, 1e-7);
    const RangeConstants l10 = range_constants(PixelFormat::P010, false);
    EXPECT_NEAR(l10.y_off, 0.0625010, 1e-7);
    EXPECT_NEAR(l10.y_scale, 1.1689320, 1e-7);
    EXPECT_NEAR(l10.c_scale, 1.1428397, 1e-7);
    EXPECT_NEAR(l10.c_mid, 0.5000076, 1e-7);
    EXPECT_NEAR(range_constants(PixelFormat::P010, true).y_scale, 1.0009622, 1e-7);
    // Full-range P010 white: 1023 × 64 / 65535 × y_scale is 1.
    EXPECT_NEAR(65472.0f / 65535.0f * range_constants(PixelFormat::P010, true).y_scale, 1.0f, 1e-6);
}

TEST(MatrixIdTest, ThresholdsSelectEachStandard) {
    EXPECT_EQ(matrix_id(Matrix::Bt601), 0.0f);
    EXPECT_EQ(matrix_id(Matrix::Bt709), 1.0f);
    EXPECT_EQ(matrix_id(Matrix::Bt2020), 2.0f);
    EXPECT_EQ(matrix_id(Matrix::Auto), 1.0f);
}

// The named offsets and the zero list together cover the sixteen floats in bytes 0 to 63, so a
// stray write into an unused slot fails too. The odd height 2161 must arrive unrounded.
TEST(ConversionConstantsTest, FieldsAtTheirOffsetsAndTheRestZero) {
    RenderParams p;
    p.matrix = Matrix::Bt2020;
    p.full_range = false;
    const ConstantBlock b = conversion_constants(PixelFormat::P010, p, 3840, 2161, 1u);
    EXPECT_EQ(at(b, 0), static_cast<float>(4096.0 / 65535));
    EXPECT_EQ(at(b, 4), static_cast<float>(65535.0 / 56064));
    EXPECT_EQ(at(b, 8), static_cast<float>(65535.0 / 57344));
    EXPECT_EQ(at(b, 12), 2.0f);
    EXPECT_EQ(at(b, 16), 3840.0f);
    EXPECT_EQ(at(b, 20), 2161.0f);
    EXPECT_EQ(at(b, 40), 1.0f);
    EXPECT_EQ(at(b, 56), static_cast<float>(32768.0 / 65535));
    for (std::size_t off : {24u, 28u, 32u, 36u, 44u, 48u, 52u, 60u}) EXPECT_EQ(at(b, off), 0.0f) << off;
}

// Parity 0 is a real field, so the absence of deinterlacing needs a value of its own, -1.
TEST(ConversionConstantsTest, FieldIsMinusOneWithoutDeinterlacingAndTheParityWith) {
    const RenderParams p;
    EXPECT_EQ(at(conversion_constants(PixelFormat::Nv12, p, 4, 4, std::nullopt), 40), -1.0f);
    EXPECT_EQ(at(conversion_constants(PixelFormat::Nv12, p, 4, 4, 0u), 40), 0.0f);
    EXPECT_EQ(at(conversion_constants(PixelFormat::Nv12, p, 4, 4, 1u), 40), 1.0f);
    EXPECT_EQ(at(conversion_constants(PixelFormat::Bgra, p, 4, 4, 1u), 12), 1.0f); // Auto → BT.709
}

TEST(ConversionConstantsTest, LargestSizesAreCarriedAsFloats) {
    // A float holds 24 significant bits, so 4294967295 rounds up to 2^32; a zero height passes
    // through as 0.
    const ConstantBlock b = conversion_constants(PixelFormat::Nv12, RenderParams{}, 0xFFFFFFFFu, 0, std::nullopt);
    EXPECT_EQ(at(b, 16), 4294967296.0f);
    EXPECT_EQ(at(b, 20), 0.0f);
}

// The lod is log2 of the larger of sw / rect width and sh / rect height, kept within 0 and mips −
// 1; mipmaps says whether they must be generated.
struct LevelCase {
    std::uint32_t sw, sh;
    RectF rect;
    std::uint32_t mips;
    float lod;
    bool mipmaps;
};
class ScaleLevelTest : public testing::TestWithParam<LevelCase> {};

TEST_P(ScaleLevelTest, StrongerReductionChoosesTheMip) {
    const LevelCase& c = GetParam();
    const ScaleLevel level = scale_level(c.sw, c.sh, c.rect, c.mips);
    EXPECT_NEAR(level.lod, c.lod, 1e-6);
    EXPECT_EQ(level.generate_mips, c.mipmaps);
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// 3840 / 1280 is 3 and log2(3) is 1.5849625. A ratio has to exceed 1.001 before mips are asked
// for. With 64 / 1 = 64 the lod is 6, the last of 7 mips, but with 3 mips it stops at 2. NaN,
// infinite and negative sizes must end at lod 0 without mips.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleLevelTest,
    testing::Values(LevelCase{1920, 1080, {0, 0, 960, 540}, 11, 1.0f, true},
                    LevelCase{3840, 2160, {0, 0, 1280, 720}, 12, 1.5849625f, true},
                    LevelCase{1920, 1080, {0, 0, 1920, 1080}, 11, 0.0f, false},
                    LevelCase{1920, 1080, {0, 0, 3840, 2160}, 11, 0.0f, false},
                    LevelCase{1001, 1000, {0, 0, 1000, 1000}, 10, 0.0f, false}, // exactly 1.001
                    LevelCase{1002, 1000, {0, 0, 1000, 1000}, 10, 0.0028825f, true},
                    LevelCase{1920, 1080, {0, 0, 1920, 270}, 11, 2.0f, true},   // height decides
                    LevelCase{64, 64, {0, 0, 1, 1}, 7, 6.0f, true},
                    LevelCase{64, 64, {0, 0, 1, 1}, 3, 2.0f, true},             // capped at the last mip
                    LevelCase{16, 16, {0, 0, 0, 8}, 5, 4.0f, true},             // zero width: infinite ratio
                    LevelCase{0, 16, {0, 0, 0, 8}, 5, 1.0f, true},              // 0/0 yields to the height
                    LevelCase{16, 16, {0, 0, nan, nan}, 5, 0.0f, false},
                    LevelCase{16, 16, {0, 0, inf, inf}, 5, 0.0f, false},
                    LevelCase{16, 16, {0, 0, -8, -8}, 5, 0.0f, false},
                    LevelCase{4, 4, {0, 0, 1, 1}, 1, 0.0f, false}));            // one mip only

// The rectangle's position, 100 and 50, appears in no slot: only its size is sent, and the slots
// listed as zero complete the sixteen.
TEST(ScaleConstantsTest, FieldsAtTheirOffsets) {
    ScaleSetup s;
    s.src_width = 1920;
    s.src_height = 1080;
    s.rect = {100, 50, 960.5f, 540.25f};
    s.lod = 1.25f;
    s.sharp = true;
    s.mode = OutputMode::ScRgb;
    s.transfer = Transfer::Hlg;
    const ConstantBlock b = scale_constants(s);
    EXPECT_EQ(at(b, 16), 1920.0f);
    EXPECT_EQ(at(b, 20), 1080.0f);
    EXPECT_EQ(at(b, 24), 960.5f);
    EXPECT_EQ(at(b, 28), 540.25f);
    EXPECT_EQ(at(b, 32), 1.25f);
    EXPECT_EQ(at(b, 36), 1.0f);
    EXPECT_EQ(at(b, 44), 2.0f);
    EXPECT_EQ(at(b, 48), 2.0f);
    EXPECT_NEAR(at(b, 52), 4.926108, 1e-6);
    for (std::size_t off : {0u, 4u, 8u, 12u, 40u, 56u, 60u}) EXPECT_EQ(at(b, off), 0.0f) << off;
    EXPECT_EQ(constant_at(b, 24), 960.5f);
}

// One setup is changed step by step, so each check sees the changes before it. Sharp is left at
// its default, which has to give 0.
TEST(ScaleConstantsTest, TransferIsOneUnlessHlgAndModesAreTheirCodes) {
    ScaleSetup s;
    for (Transfer t : {Transfer::Auto, Transfer::Sdr, Transfer::Pq}) {
        s.transfer = t;
        EXPECT_EQ(at(scale_constants(s), 48), 1.0f);
    }
    s.mode = OutputMode::Direct;
    EXPECT_EQ(at(scale_constants(s), 44), 0.0f);
    s.mode = OutputMode::ToneMapped;
    EXPECT_EQ(at(scale_constants(s), 44), 1.0f);
    EXPECT_EQ(at(scale_constants(s), 36), 0.0f);
}

using ModeCase = std::tuple<Transfer, bool, OutputMode>;
class OutputModeTest : public testing::TestWithParam<ModeCase> {};
// The swap chain matters only for PQ and HLG: scRGB when it is HDR, tone mapping when it is not. A
// screenshot takes no swap chain argument, so those two are tone mapped in each row.
TEST_P(OutputModeTest, ByTransferAndSwapChain) {
    const auto [transfer, hdr, mode] = GetParam();
    EXPECT_EQ(output_mode(transfer, hdr), mode);
    EXPECT_EQ(screenshot_output_mode(transfer), is_hdr(transfer) ? OutputMode::ToneMapped : OutputMode::Direct);
}
INSTANTIATE_TEST_SUITE_P(Table, OutputModeTest,
                         testing::Values(ModeCase{Transfer::Auto, true, OutputMode::Direct},
                                         ModeCase{Transfer::Sdr, true, OutputMode::Direct},
                                         ModeCase{Transfer::Sdr, false, OutputMode::Direct},
                                         ModeCase{Transfer::Pq, false, OutputMode::ToneMapped},
                                         ModeCase{Transfer::Hlg, false, OutputMode::ToneMapped},
                                         ModeCase{Transfer::Pq, true, OutputMode::ScRgb},
                                         ModeCase{Transfer::Hlg, true, OutputMode::ScRgb}));

TEST(IntermediateTest, FormatByTransfer) {
    EXPECT_EQ(intermediate_format(Transfer::Sdr), IntermediateFormat::Rgba8);
    EXPECT_EQ(intermediate_format(Transfer::Auto), IntermediateFormat::Rgba8);
    EXPECT_EQ(intermediate_format(Transfer::Pq), IntermediateFormat::Rgb10A2);
    EXPECT_EQ(intermediate_format(Transfer::Hlg), IntermediateFormat::Rgb10A2);
}

using MipCase = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
class MipCountTest : public testing::TestWithParam<MipCase> {};
// The count is the bit length of the larger side: 1920 lies between 1024 and 2047, so it needs 11
// bits. Zero still gives one level, and the largest side gives 32 without overflowing.
TEST_P(MipCountTest, BitLengthOfTheLargerSide) {
    const auto [w, h, mips] = GetParam();
    EXPECT_EQ(mip_count(w, h), mips);
}
INSTANTIATE_TEST_SUITE_P(Table, MipCountTest,
                         testing::Values(MipCase{1920, 1080, 11}, MipCase{1080, 1920, 11}, MipCase{1024, 1, 11},
                                         MipCase{1023, 1023, 10}, MipCase{3840, 2160, 12}, MipCase{1, 1, 1},
                                         MipCase{0, 0, 1}, MipCase{0xFFFFFFFFu, 1, 32}));

struct PlaneCase {
    PixelFormat format;
    std::uint32_t w, h;
    SourcePlanes expected;
};
class SourcePlanesTest : public testing::TestWithParam<PlaneCase> {};

// Comparing bytes() with frame_size catches a total that does not fit the frame, even if the
// expected row had the same mistake.
TEST_P(SourcePlanesTest, TexturesAndPitchesFitTheFrameLayout) {
    const PlaneCase& c = GetParam();
    const SourcePlanes planes = source_planes(c.format, c.w, c.h);
    EXPECT_EQ(planes, c.expected);
    EXPECT_EQ(planes.bytes(), frame_size(c.format, c.w, c.h));
}

// Halved sizes round up. For NV12 at 5 × 3 the luma takes 15 bytes, so chroma starts at 15 and
// holds 3 × 2 texels with a pitch of 6, 27 bytes in all. Packed YUY2 puts two pixels in one RGBA
// texel: width 5 gives 3 texels and a pitch of 12.
INSTANTIATE_TEST_SUITE_P(
    Table, SourcePlanesTest,
    testing::Values(
        PlaneCase{PixelFormat::Nv12, 1919, 1079,
                  {{1919, 1079, TexelFormat::R8, 1919, 0}, PlaneTexture{960, 540, TexelFormat::Rg8, 1920, 1919u * 1079u}}},
        PlaneCase{PixelFormat::Nv12, 5, 3, {{5, 3, TexelFormat::R8, 5, 0}, PlaneTexture{3, 2, TexelFormat::Rg8, 6, 15}}},
        PlaneCase{PixelFormat::P010, 3840, 2160,
                  {{3840, 2160, TexelFormat::R16, 7680, 0},
                   PlaneTexture{1920, 1080, TexelFormat::Rg16, 7680, 7680u * 2160u}}},
        PlaneCase{PixelFormat::P010, 1, 1, {{1, 1, TexelFormat::R16, 2, 0}, PlaneTexture{1, 1, TexelFormat::Rg16, 4, 2}}},
        PlaneCase{PixelFormat::Yuy2, 5, 2, {{3, 2, TexelFormat::Rgba8, 12, 0}, std::nullopt}},
        PlaneCase{PixelFormat::Uyvy, 1920, 1080, {{960, 1080, TexelFormat::Rgba8, 3840, 0}, std::nullopt}},
        PlaneCase{PixelFormat::Bgra, 7, 3, {{7, 3, TexelFormat::Bgra8, 28, 0}, std::nullopt}}));

TEST(SourcePlanesTest, LargestWidthDoesNotWrapThePitch) {
    const SourcePlanes planes = source_planes(PixelFormat::Bgra, 0xFFFFFFFFu, 1);
    // 4 × 4294967295 does not fit in 32 bits, so the pitch must be computed in size_t.
    EXPECT_EQ(planes.plane0.row_pitch, 4 * std::size_t{0xFFFFFFFFu});
    EXPECT_EQ(planes.bytes(), frame_size(PixelFormat::Bgra, 0xFFFFFFFFu, 1));
    const SourcePlanes nv12 = source_planes(PixelFormat::Nv12, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // Rounding up as (width + 1) / 2 in 32 bits would wrap to 0 here; the expected half is 2^31.
    EXPECT_EQ(nv12.plane1->width, 0x80000000u);
    EXPECT_EQ(nv12.bytes(), frame_size(PixelFormat::Nv12, 0xFFFFFFFFu, 0xFFFFFFFFu));
}

} // namespace
} // namespace ls

// The conversion pass of the program's shader text on the real device,
// compared with references computed here. 8-bit outputs may differ from the
// reference by one code (float rounding before the UNORM store).

#include "gpu_support.h"

#include <cstdlib>
#include <random>

namespace ls::test {
namespace {

constexpr int one_code = 1;

// Pixels are read back in the order blue, green, red, so index 2 is compared with red and index 0
// with blue.
void expect_bgr(const std::array<int, 3>& got, const Rgb& want, int tolerance, const char* what) {
    EXPECT_NEAR(got[2], code8(want.r), tolerance) << what << " red";
    EXPECT_NEAR(got[1], code8(want.g), tolerance) << what << " green";
    EXPECT_NEAR(got[0], code8(want.b), tolerance) << what << " blue";
}

class LimitedRangeTest : public GpuTest, public testing::WithParamInterface<PixelFormat> {};

TEST_P(LimitedRangeTest, BlackWhiteAndClampingAbove235) {
    // Limited range maps 16 to 0 and 235 to 1. 240 gives 224 / 219, above 1, and must clamp to
    // white; 126 gives 110 / 219, a grey of about 128. The lambda below indexes this array by
    // column, so the frame must stay four pixels wide.
    const int luma[] = {16, 235, 240, 126};
    const CapturedFrame frame = yuv_frame(
        GetParam(), 4, 2, [&](std::uint32_t x, std::uint32_t) { return luma[x]; },
        [](std::uint32_t, std::uint32_t) { return std::array<int, 2>{128, 128}; });
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt709, Transfer::Sdr, false));
    for (std::uint32_t y = 0; y < 2; ++y) {
        // Black and white are compared without tolerance because they are the ends of the output
        // range; just the grey may be off by one code.
        EXPECT_EQ(bgr_at(rows, 0, y), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(bgr_at(rows, 1, y), (std::array<int, 3>{255, 255, 255}));
        EXPECT_EQ(bgr_at(rows, 2, y), (std::array<int, 3>{255, 255, 255}));
        const int grey = code8((126.0 - 16.0) / 219.0);
        for (int c : bgr_at(rows, 3, y)) EXPECT_NEAR(c, grey, one_code);
    }
}

INSTANTIATE_TEST_SUITE_P(EightBitYuv, LimitedRangeTest,
                         testing::Values(PixelFormat::Nv12, PixelFormat::Yuy2, PixelFormat::Uyvy));

TEST_F(GpuTest, FullRangeP010WhiteIsOne) {
    // 1023 is the largest 10-bit code and 512 is neutral chroma, so full-range conversion must
    // give exactly 1 in each channel.
    const CapturedFrame frame = yuv_frame(
        PixelFormat::P010, 4, 2, [](std::uint32_t, std::uint32_t) { return 1023; },
        [](std::uint32_t, std::uint32_t) { return std::array<int, 2>{512, 512}; });
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt709, Transfer::Sdr, true));
    EXPECT_EQ(bgr_at(rows, 3, 1), (std::array<int, 3>{255, 255, 255}));
    // With a PQ transfer the picture keeps 10 bits: every channel is 1023 exactly.
    ASSERT_EQ(gpu().convert(params(Matrix::Bt709, Transfer::Pq, true), std::nullopt), hr_ok);
    // The second conversion uses the frame uploaded before; just the parameters changed. The
    // 10-bit result is the stricter check: P010 holds its code in the upper bits of a 16-bit word,
    // so 1023 read as plain UNORM16 is 65472 / 65535 = 0.99904. That still rounds to 255 in 8 bits
    // but to 1022 in 10 bits.
    ASSERT_EQ(gpu().picture_format(), DXGI_FORMAT_R10G10B10A2_UNORM);
    win::TextureRows raw;
    ASSERT_EQ(gpu().read_texture(gpu().picture_texture(), raw), hr_ok);
    for (std::size_t i = 0; i + 4 <= raw.bytes.size(); i += 4) {
        // Each pixel is one 32-bit word with red in the lowest 10 bits, then green, then blue. The
        // top two bits are alpha and are not compared. Copying the bytes avoids a misaligned read.
        std::uint32_t v;
        std::memcpy(&v, raw.bytes.data() + i, 4);
        EXPECT_EQ(v & 0x3FF, 1023u);
        EXPECT_EQ((v >> 10) & 0x3FF, 1023u);
        EXPECT_EQ((v >> 20) & 0x3FF, 1023u);
    }
}

TEST_F(GpuTest, UyvyGivesTheSameOutputAsYuy2) {
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> code(16, 240);
    // 4:2:2 halves chroma across but not down: ten columns need five chroma pairs, and each of the
    // four rows has its own.
    int luma[4][10], chroma[4][5][2];
    for (auto& row : luma) for (int& v : row) v = code(random);
    for (auto& row : chroma) for (auto& c : row) c[0] = code(random), c[1] = code(random);
    auto l = [&](std::uint32_t x, std::uint32_t y) { return luma[y][x]; };
    auto c = [&](std::uint32_t x, std::uint32_t y) { return std::array<int, 2>{chroma[y][x][0], chroma[y][x][1]}; };
    const RenderParams p = params(Matrix::Bt601, Transfer::Sdr, false);
    const PictureRows yuy2 = convert_and_read(yuv_frame(PixelFormat::Yuy2, 10, 4, l, c), p);
    const PictureRows uyvy = convert_and_read(yuv_frame(PixelFormat::Uyvy, 10, 4, l, c), p);
    // The size is checked first so that two empty results cannot pass as equal.
    ASSERT_EQ(yuy2.bgra.size(), 10u * 4u * 4u);
    // No tolerance here: the formats differ just in byte order, so the same codes must give the
    // same bytes.
    EXPECT_EQ(yuy2.bgra, uyvy.bgra);
    // And the picture is not one colour: the equality compares real content.
    EXPECT_NE(bgr_at(yuy2, 0, 0), bgr_at(yuy2, 5, 2));
}

// The chroma of a 4:2:2 pixel: its texel's for even x, the mean with the next
// texel (clamped to the last) for odd x.
class Chroma422Test : public GpuTest, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(Chroma422Test, LastPixelUsesItsOwnTexel) {
    const std::uint32_t w = GetParam();
    // Rounding up gives an odd width a chroma texel for its last pixel: 5 pixels need 3 texels.
    const std::uint32_t texels = (w + 1) / 2;
    auto chroma = [](std::uint32_t t, std::uint32_t) {
        // Each texel has its own colour, so reading a wrong one shows. The steps keep the sums of
        // neighbours even, so the integer means below are exact: texels 0 and 1 are (60, 200) and
        // (100, 170), and pixel 1 gets (80, 185).
        return std::array<int, 2>{static_cast<int>(60 + 40 * t), static_cast<int>(200 - 30 * t)};
    };
    const CapturedFrame frame =
        yuv_frame(PixelFormat::Yuy2, w, 1, [](std::uint32_t, std::uint32_t) { return 120; }, chroma);
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt709, Transfer::Sdr, false));
    for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t t = x / 2;
        auto own = chroma(t, 0);
        // At width 6 the last pixel is odd and its texel 2 has no right neighbour; the index
        // clamps from 3 to 2 and the mean is the texel itself. At width 5 the last pixel is even
        // and needs no neighbour.
        auto next = chroma(std::min(t + 1, texels - 1), 0);
        const Yuv codes = x % 2 == 0 ? Yuv{120, own[0], own[1]}
                                     : Yuv{120, (own[0] + next[0]) / 2, (own[1] + next[1]) / 2};
        expect_bgr(bgr_at(rows, x, 0), ycbcr_reference(codes, 8, false, Matrix::Bt709), one_code,
                   ("pixel " + std::to_string(x)).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, Chroma422Test, testing::Values(5u, 6u));

struct FieldCase {
    std::uint32_t height;
    // The parity of the rows that are kept: 0 keeps the even rows, 1 the odd rows.
    std::uint32_t field;
    std::vector<int> expected; // grey of each output row
};
class DeinterlaceTest : public GpuTest, public testing::WithParamInterface<FieldCase> {};

TEST_P(DeinterlaceTest, DroppedRowsAreTheMeanOfTheirNeighbours) {
    // Five source rows serve both heights, so no case may be taller than 5.
    const int rows_in[] = {0, 40, 100, 200, 60};
    const CapturedFrame frame = bgra_frame(2, GetParam().height, [&](std::uint32_t, std::uint32_t y) {
        return std::array<int, 3>{rows_in[y], rows_in[y], rows_in[y]};
    });
    // Full-range grey passes through unchanged, which is why the rows can be compared exactly.
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt709, Transfer::Sdr, true), GetParam().field);
    for (std::uint32_t y = 0; y < GetParam().height; ++y) {
        const int want = GetParam().expected[y];
        EXPECT_EQ(bgr_at(rows, 1, y), (std::array<int, 3>{want, want, want})) << "row " << y;
    }
}

// A dropped row between two kept rows gets their mean: height 4, field 1 makes row 2 (40 + 200) /
// 2 = 120, and height 5, field 0 makes row 3 (100 + 60) / 2 = 80. A dropped row at the edge has
// one neighbour and copies it.
INSTANTIATE_TEST_SUITE_P(
    Fields, DeinterlaceTest,
    testing::Values(FieldCase{4, 0, {0, 50, 100, 100}},       // last row copies the row above
                    FieldCase{4, 1, {40, 40, 120, 200}},      // row 0 copies row 1
                    FieldCase{5, 1, {40, 40, 120, 200, 200}}, // last row of an odd height
                    FieldCase{5, 0, {0, 50, 100, 80, 60}}));

TEST_F(GpuTest, LimitedRangeBgraMaps16To0And235To1) {
    const CapturedFrame frame = bgra_frame(3, 1, [](std::uint32_t x, std::uint32_t) {
        // Each pixel holds the low, middle and high code in a different channel order, so a
        // swapped channel cannot go unnoticed. The range expansion applies to each channel on its
        // own, without a colour matrix.
        const int codes[3][3] = {{16, 235, 126}, {235, 126, 16}, {126, 16, 235}};
        return std::array<int, 3>{codes[x][0], codes[x][1], codes[x][2]};
    });
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt709, Transfer::Sdr, false));
    const int mid = code8(110.0 / 219.0);
    const std::array<int, 3> want[3] = {{0, 255, mid}, {255, mid, 0}, {mid, 0, 255}};
    for (std::uint32_t x = 0; x < 3; ++x)
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(bgr_at(rows, x, 0)[c], want[x][c], one_code);
}

class MatrixTest : public GpuTest, public testing::WithParamInterface<Matrix> {};

TEST_P(MatrixTest, SaturatedColourFollowsTheStandardsWeights) {
    // Strong Cr with little luma: under BT.601 this is nearly pure red, and under the other two
    // standards red goes above 1 and must clamp.
    const Yuv codes{81, 90, 240};
    const CapturedFrame frame =
        yuv_frame(PixelFormat::Nv12, 4, 2, [&](std::uint32_t, std::uint32_t) { return codes.y; },
                  [&](std::uint32_t, std::uint32_t) { return std::array<int, 2>{codes.u, codes.v}; });
    const PictureRows rows = convert_and_read(frame, params(GetParam(), Transfer::Sdr, false));
    expect_bgr(bgr_at(rows, 2, 1), ycbcr_reference(codes, 8, false, GetParam()), one_code, "saturated");
}

INSTANTIATE_TEST_SUITE_P(Standards, MatrixTest, testing::Values(Matrix::Bt601, Matrix::Bt709, Matrix::Bt2020));

TEST_F(GpuTest, MatricesDifferOnTheSameColour) {
    // The three standards must not collapse into one: 601 and 2020 red differ from 709.
    const Yuv codes{81, 90, 240};
    // These are references computed on the CPU. They show that MatrixTest can tell the standards
    // apart.
    const Rgb r601 = ycbcr_reference(codes, 8, false, Matrix::Bt601);
    const Rgb r709 = ycbcr_reference(codes, 8, false, Matrix::Bt709);
    const Rgb r2020 = ycbcr_reference(codes, 8, false, Matrix::Bt2020);
    // Green is compared because red ends up near 255 in all three. Green comes out at about 0 for
    // BT.601, 24 for BT.709 and 10 for BT.2020, so the margin of 3 is well clear of the one-code
    // tolerance.
    EXPECT_GT(std::abs(code8(r601.g) - code8(r709.g)), 3);
    EXPECT_GT(std::abs(code8(r2020.g) - code8(r709.g)), 3);
}

TEST_F(GpuTest, Nv12ChromaSitsOnEvenColumns) {
    // One chroma column differs; luma columns 2i take chroma i, odd columns the mean.
    const std::array<int, 2> chroma_of[4] = {{128, 128}, {90, 240}, {128, 128}, {128, 128}};
    const CapturedFrame frame =
        yuv_frame(PixelFormat::Nv12, 8, 2, [](std::uint32_t, std::uint32_t) { return 100; },
                  [&](std::uint32_t x, std::uint32_t) { return chroma_of[x]; });
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt709, Transfer::Sdr, false));
    for (std::uint32_t x = 0; x < 8; ++x) {
        const std::uint32_t i = x / 2;
        const auto own = chroma_of[i];
        // Column 7 has no chroma to its right and uses its own.
        const auto next = chroma_of[std::min<std::uint32_t>(i + 1, 3)];
        const Yuv codes = x % 2 == 0 ? Yuv{100, own[0], own[1]}
                                     : Yuv{100, (own[0] + next[0]) / 2, (own[1] + next[1]) / 2};
        // Both luma rows share the single chroma row and must come out the same.
        for (std::uint32_t y = 0; y < 2; ++y) {
            expect_bgr(bgr_at(rows, x, y), ycbcr_reference(codes, 8, false, Matrix::Bt709), one_code,
                       ("column " + std::to_string(x)).c_str());
        }
    }
}

TEST_F(GpuTest, OddSizedNv12FrameConvertsAtItsOwnSize) {
    // 1919 × 1079: a 960 × 540 chroma plane that starts at byte 1919 × 1079.
    const CapturedFrame frame = yuv_frame(
        PixelFormat::Nv12, 1919, 1079, [](std::uint32_t x, std::uint32_t) { return x < 1918 ? 16 : 235; },
        [](std::uint32_t x, std::uint32_t) { return x == 959 ? std::array<int, 2>{90, 240} : std::array<int, 2>{128, 128}; });
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt709, Transfer::Sdr, false));
    EXPECT_EQ(bgr_at(rows, 0, 0), (std::array<int, 3>{0, 0, 0}));
    // The bottom right corner depends on both planes being addressed with the odd size, so a wrong
    // row length or plane start shows here.
    expect_bgr(bgr_at(rows, 1918, 1078), ycbcr_reference({235, 90, 240}, 8, false, Matrix::Bt709), one_code, "corner");
}

TEST_F(GpuTest, ShortBufferIsRefusedAndThePictureStays) {
    const CapturedFrame good = bgra_frame(2, 2, [](std::uint32_t, std::uint32_t) { return std::array<int, 3>{10, 20, 30}; });
    convert_and_read(good, params(Matrix::Bt709, Transfer::Sdr, true));
    // The refused frame differs from the good one in size, format and colour, so any part of it
    // that got through would be seen.
    CapturedFrame bad = yuv_frame(PixelFormat::Nv12, 4, 4, [](std::uint32_t, std::uint32_t) { return 235; },
                                  [](std::uint32_t, std::uint32_t) { return std::array<int, 2>{128, 128}; });
    // One missing byte must be enough for a refusal.
    bad.pixels.resize(bad.pixels.size() - 1);
    EXPECT_EQ(gpu().upload(bad), static_cast<Hresult>(E_INVALIDARG));
    // The refused upload must leave the earlier frame usable: this conversion has to succeed and
    // still give the 2 × 2 picture, not a 4 × 4 one.
    ASSERT_EQ(gpu().convert(params(Matrix::Bt709, Transfer::Sdr, true), std::nullopt), hr_ok);
    const ReadBack read = gpu().read_picture();
    ASSERT_TRUE(read.picture);
    EXPECT_EQ(read.picture->width, 2u);
    EXPECT_EQ(bgr_at(*read.picture, 1, 1), (std::array<int, 3>{10, 20, 30}));
}

TEST_F(GpuTest, SwitchingFormatsAtTheSameSizeRemakesTheTextures) {
    // Both frames are 4 × 2, so textures kept because the size matches would have the wrong format
    // for the second frame.
    const CapturedFrame nv12 = yuv_frame(PixelFormat::Nv12, 4, 2, [](std::uint32_t, std::uint32_t) { return 235; },
                                         [](std::uint32_t, std::uint32_t) { return std::array<int, 2>{128, 128}; });
    EXPECT_EQ(bgr_at(convert_and_read(nv12, params(Matrix::Bt709, Transfer::Sdr, false)), 0, 0),
              (std::array<int, 3>{255, 255, 255}));
    // Three different channel values show that the second picture is the new frame, in the right
    // channel order, and not the white one left over.
    const CapturedFrame bgra = bgra_frame(4, 2, [](std::uint32_t, std::uint32_t) { return std::array<int, 3>{1, 2, 3}; });
    EXPECT_EQ(bgr_at(convert_and_read(bgra, params(Matrix::Bt709, Transfer::Sdr, true)), 3, 1),
              (std::array<int, 3>{1, 2, 3}));
}

} // namespace
} // namespace ls::test

// The scaling and output pass on the real device. Filtered samples may differ
// from the reference by two codes: texture filtering uses 8-bit weights.

#include "gpu_support.h"

#include <cmath>
#include <random>

namespace ls::test {
namespace {

constexpr int filtered = 2;

// For targets with four bytes per pixel. Unlike bgr_at it has no bounds check, so x and y must lie
// inside the rows.
std::array<int, 3> bgr(const win::TextureRows& rows, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * rows.width + x) * 4;
    return {rows.bytes[at], rows.bytes[at + 1], rows.bytes[at + 2]};
}

// For half-float targets: eight bytes per pixel with red first, the reverse of bgr. Alpha is read
// but dropped.
std::array<float, 3> rgb_half(const win::TextureRows& rows, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * rows.width + x) * 8;
    std::uint16_t h[4];
    // Copied rather than cast, since a byte buffer must not be read through a 16-bit pointer.
    std::memcpy(h, rows.bytes.data() + at, 8);
    return {half_to_float(h[0]), half_to_float(h[1]), half_to_float(h[2])};
}

TEST_F(GpuTest, CatmullRomAtOneToOneCopiesExactly) {
    // A fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> code(0, 255);
    std::vector<std::array<int, 3>> pixels(16 * 9);
    for (auto& p : pixels) p = {code(random), code(random), code(random)};
    const CapturedFrame frame = bgra_frame(16, 9, [&](std::uint32_t x, std::uint32_t y) { return pixels[y * 16 + x]; });
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt709, Transfer::Sdr, true));
    for (std::uint32_t y = 0; y < 9; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) ASSERT_EQ(bgr_at(rows, x, y), pixels[y * 16 + x]) << x << "," << y;
    // Starting at 3 in steps of 4 visits only the alpha bytes, which must all be opaque.
    for (std::size_t i = 3; i < rows.bgra.size(); i += 4) ASSERT_EQ(rows.bgra[i], 255);
}

TEST_F(GpuTest, SharpBilinearKeepsBlocksFlatWithOnePixelEdges) {
    // 8 × 1 → 18 × 1 is a factor of 2.25: each source pixel is a flat block and
    // a boundary b blends over |t − b| < 0.5 / 2.25 source pixels.
    const int source[8] = {0, 255, 0, 255, 255, 0, 0, 255};
    const CapturedFrame frame = bgra_frame(8, 1, [&](std::uint32_t x, std::uint32_t) {
        return std::array<int, 3>{source[x], source[x], source[x]};
    });
    const win::TextureRows rows =
        scale_into(frame, params(Matrix::Bt709, Transfer::Sdr, true), 18, 1, DXGI_FORMAT_B8G8R8A8_UNORM,
                   OutputMode::Direct, true);
    ASSERT_EQ(rows.width, 18u);
    const double scale = 18.0 / 8.0;
    int flat = 0;
    for (std::uint32_t x = 0; x < 18; ++x) {
        // For x = 2 this is 2.5 / 2.25 = 1.111, just right of boundary 1.
        const double t = (x + 0.5) / scale; // source position of the output pixel's centre
        const double nearest = std::round(t);
        // Cutting off the fraction names the source pixel that contains t; the limit of 7 keeps
        // the index inside the array.
        double want = source[std::min(static_cast<int>(t), 7)];
        // Positions 0 and 8 are the picture's outer edges, with no neighbour to blend with. At
        // boundary 4 two output pixels lie exactly on the limit, but there the blend weight is 0
        // or 1, so rounding either way yields the same value.
        if (nearest > 0 && nearest < 8 && std::abs(t - nearest) < 0.5 / scale) {
            // The share of the right-hand pixel. For x = 2 it is 0.5 + 0.111 · 2.25 = 0.75, so
            // want is 0 · 0.25 + 255 · 0.75 = 191.25.
            const double right = 0.5 + (t - nearest) * scale;
            want = source[static_cast<int>(nearest) - 1] * (1.0 - right) + source[static_cast<int>(nearest)] * right;
        } else {
            ++flat;
        }
        EXPECT_NEAR(bgr(rows, x, 0)[1], want, filtered) << "pixel " << x;
    }
    // Six pixels truly blend, at x = 2, 4, 6, 11, 13 and 15, and the two on the limit may count
    // either way. This guards against a reference that blends everywhere.
    EXPECT_GT(flat, 8); // most output pixels lie inside a block
}

TEST_F(GpuTest, HalfSizeReadsMipOneAtItsTexelCentres) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> code(0, 255);
    std::vector<int> grey(8 * 8);
    for (int& g : grey) g = code(random);
    const CapturedFrame frame = bgra_frame(8, 8, [&](std::uint32_t x, std::uint32_t y) {
        const int g = grey[y * 8 + x];
        // Green runs opposite to blue and red, so a swapped or copied channel shows up.
        return std::array<int, 3>{g, 255 - g, g};
    });
    // The premise of the test: 8 to 4 must select level 1 exactly. With any other level the 2 × 2
    // average below would not be the right expectation.
    EXPECT_EQ(scale_level(8, 8, RectF{0, 0, 4, 4}, mip_count(8, 8)).lod, 1.0f);
    const win::TextureRows rows =
        scale_into(frame, params(Matrix::Bt709, Transfer::Sdr, true), 4, 4, DXGI_FORMAT_B8G8R8A8_UNORM,
                   OutputMode::Direct, false);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            // One texel of mip 1 is the mean of a 2 × 2 block: output (1, 0) averages grey[2],
            // grey[3], grey[10] and grey[11].
            const double box = (grey[(2 * y) * 8 + 2 * x] + grey[(2 * y) * 8 + 2 * x + 1] +
                                grey[(2 * y + 1) * 8 + 2 * x] + grey[(2 * y + 1) * 8 + 2 * x + 1]) / 4.0;
            EXPECT_NEAR(bgr(rows, x, y)[0], box, filtered) << x << "," << y;
            // The mean of 255 - g is 255 minus the mean of g, so the same box serves green.
            EXPECT_NEAR(bgr(rows, x, y)[1], 255 - box, filtered) << x << "," << y;
        }
}

// A PQ or HLG grey through the 10-bit picture, both output modes.
struct HdrCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* name;
    Transfer transfer;
    double signal; // wanted signal; the frame carries the nearest 10-bit code
};

// Each case sends one grey through the device. The expectation starts from the code the frame
// really carries and allows for the rounding of the 10-bit picture, so the limits stay tight
// without failing on quantisation.
class HdrOutputTest : public GpuTest, public testing::WithParamInterface<HdrCase> {
protected:
    // Limited-range P010 grey: signal = (Y − 64) / 876.
    int code() const { return static_cast<int>(std::lround(64.0 + 876.0 * GetParam().signal)); }
    // The signal after rounding to a code: 0.40 asks for 414.4, is sent as 414 and therefore
    // carries 350 / 876 = 0.3995.
    double carried() const { return (code() - 64) / 876.0; }
    CapturedFrame frame() const {
        const int y = code();
        // 512 is neutral chroma in 10 bits, so the pixel stays grey whatever the matrix.
        return yuv_frame(PixelFormat::P010, 4, 2, [=](std::uint32_t, std::uint32_t) { return y; },
                         [](std::uint32_t, std::uint32_t) { return std::array<int, 2>{512, 512}; });
    }
    double nits(double signal) const {
        return GetParam().transfer == Transfer::Pq ? pq_nits(signal) : hlg_grey_nits(signal);
    }
    // The nits over the values the 10-bit picture can hold around the carried signal.
    std::pair<double, double> nits_range() const {
        // The nearest of the picture's 1023 steps: 0.75 falls at 767.25 and is held as 767 / 1023.
        // The limits lie half a step to each side.
        const double q = std::round(carried() * 1023.0) / 1023.0;
        return {nits(q - 0.5 / 1023.0), nits(q + 0.5 / 1023.0)};
    }
};

// The tone map rises with the nits, so the ends of the nits range also bound the resulting code;
// one more code is allowed for the final rounding.
TEST_P(HdrOutputTest, ToneMappedForAnSdrTarget) {
    const PictureRows rows = convert_and_read(frame(), params(Matrix::Bt2020, GetParam().transfer, false));
    const auto [low, high] = nits_range();
    for (int c : bgr_at(rows, 1, 1)) {
        EXPECT_GE(c, code8(tone_mapped_grey(low)) - 1);
        EXPECT_LE(c, code8(tone_mapped_grey(high)) + 1);
    }
}

TEST_P(HdrOutputTest, LinearScRgbForAnHdrTarget) {
    const win::TextureRows rows =
        scale_into(frame(), params(Matrix::Bt2020, GetParam().transfer, false), 4, 2,
                   DXGI_FORMAT_R16G16B16A16_FLOAT, OutputMode::ScRgb, false);
    const auto [low, high] = nits_range();
    // Half floats hold 11 significant bits; the BT.2020 → BT.709 rows sum to 1 ± 0.0001.
    for (float v : rgb_half(rows, 2, 1)) {
        // In scRGB 1.0 stands for 80 nits, so 203 nits must read about 2.54. The tolerance is
        // relative, because the spacing of half floats grows with the value.
        EXPECT_GE(v, low / 80.0 * (1 - 2e-3));
        EXPECT_LE(v, high / 80.0 * (1 + 2e-3));
    }
}

INSTANTIATE_TEST_SUITE_P(Points, HdrOutputTest,
                         testing::Values(HdrCase{"pq_100", Transfer::Pq, pq_signal_for_nits(100.0)},
                                         HdrCase{"pq_203", Transfer::Pq, pq_signal_for_nits(203.0)},
                                         HdrCase{"pq_1000", Transfer::Pq, pq_signal_for_nits(1000.0)},
                                         HdrCase{"hlg_040", Transfer::Hlg, 0.40}, // square-law part
                                         HdrCase{"hlg_075", Transfer::Hlg, 0.75},
                                         HdrCase{"hlg_100", Transfer::Hlg, 1.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Runs without a device. The tests above are only as good as these functions, so they are pinned
// to fixed numbers here.
TEST(HdrReferenceTest, KnownPointsOfTheReference) {
    // The reference itself against the numbers the tone map is known by.
    EXPECT_NEAR(tone_mapped_grey(100.0), 0.610, 0.001);
    EXPECT_NEAR(tone_mapped_grey(203.0), 0.743, 0.001);
    EXPECT_NEAR(tone_mapped_grey(1000.0), 1.0, 1e-9);
    EXPECT_NEAR(hlg_grey_nits(0.75), 203.0, 0.5);
    EXPECT_NEAR(hlg_grey_nits(1.0), 1000.0, 0.01);
    // A round trip shows that the two PQ directions are inverses of each other.
    EXPECT_NEAR(pq_nits(pq_signal_for_nits(203.0)), 203.0, 1e-6);
}

TEST_F(GpuTest, BrighterThanThePeakStaysWhite) {
    // 4000 nits is four times the tone map's white point, where the curve gives about 1.72 before
    // clamping. A missing clamp or a wrapped value would not read back as 255.
    const int y = static_cast<int>(std::lround(64.0 + 876.0 * pq_signal_for_nits(4000.0)));
    const CapturedFrame frame = yuv_frame(PixelFormat::P010, 2, 2, [=](std::uint32_t, std::uint32_t) { return y; },
                                          [](std::uint32_t, std::uint32_t) { return std::array<int, 2>{512, 512}; });
    const PictureRows rows = convert_and_read(frame, params(Matrix::Bt2020, Transfer::Pq, false));
    EXPECT_EQ(bgr_at(rows, 0, 0), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(GpuTest, NoPictureNoReadBack) {
    CreateFailure failure;
    // A device of its own, because the shared one may still hold the picture of an earlier test.
    auto fresh = win::GpuDevice::create_offscreen(failure);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->has_picture());
    // Nothing uploaded: the conversion does nothing and succeeds.
    EXPECT_EQ(fresh->convert(params(Matrix::Bt709, Transfer::Sdr, false), std::nullopt), hr_ok);
    EXPECT_FALSE(fresh->has_picture());
    const ReadBack read = fresh->read_picture();
    // The failure must show in both places: a status that is not ok and an empty picture.
    EXPECT_FALSE(read.status.ok());
    EXPECT_FALSE(read.picture);
}

} // namespace
} // namespace ls::test

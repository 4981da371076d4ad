/*
 * Builds frames in memory from per-pixel functions, sends them through a real device and computes
 * on the CPU what should come back. A frame goes from yuv_frame or bgra_frame into
 * convert_and_read or scale_into, which upload, convert and read in that order. The device is
 * shared by the tests of a suite, so both helpers upload their own frame instead of relying on
 * what an earlier test left. Device errors are reported as non-fatal expectations, and the calling
 * test goes on with whatever rows it receives.
 */
#include "gpu_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ls::test {

// One pointer for GpuTest and every fixture derived from it; null whenever no suite has a device.
win::GpuDevice* GpuTest::gpu_ = nullptr;

// Rows are packed without padding, and codes are cut to the sample size without a range check, so
// callers must pass codes that fit the format.
CapturedFrame yuv_frame(PixelFormat format, std::uint32_t w, std::uint32_t h,
                        const std::function<int(std::uint32_t, std::uint32_t)>& luma,
                        const std::function<std::array<int, 2>(std::uint32_t, std::uint32_t)>& chroma) {
    CapturedFrame frame;
    frame.format = format;
    frame.width = w;
    frame.height = h;
    frame.pixels.resize(frame_size(format, w, h));
    // Rounded up, so an odd last column or row still gets a chroma sample: a width of 5 has 3.
    const std::uint32_t cw = (w + 1) / 2;
    const std::uint32_t ch = (h + 1) / 2;
    std::uint8_t* out = frame.pixels.data();
    // P010 keeps its 10 bits at the top of a little-endian 16-bit word: code 513 becomes 0x8040,
    // stored as 40 80.
    auto put16 = [&](std::size_t at, int code10) {
        const auto v = static_cast<std::uint16_t>(code10 << 6);
        out[at] = static_cast<std::uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    switch (format) {
    case PixelFormat::Nv12:
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) out[std::size_t{y} * w + x] = u8(luma(x, y));
        for (std::uint32_t y = 0; y < ch; ++y)
            for (std::uint32_t x = 0; x < cw; ++x) {
                const auto c = chroma(x, y);
                // U and V alternate in one plane behind the luma. For 4 × 2 the luma takes bytes 0
                // to 7 and the pairs start at 8 and 10.
                const std::size_t at = std::size_t{w} * h + (std::size_t{y} * cw + x) * 2;
                out[at] = u8(c[0]);
                out[at + 1] = u8(c[1]);
            }
        break;
    case PixelFormat::P010:
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) put16((std::size_t{y} * w + x) * 2, luma(x, y));
        for (std::uint32_t y = 0; y < ch; ++y)
            for (std::uint32_t x = 0; x < cw; ++x) {
                const auto c = chroma(x, y);
                // As for NV12 with two bytes per sample: for 4 × 2 the pairs start at 16 and 20.
                const std::size_t at = std::size_t{w} * h * 2 + (std::size_t{y} * cw + x) * 4;
                put16(at, c[0]);
                put16(at + 2, c[1]);
            }
        break;
    case PixelFormat::Yuy2:
    case PixelFormat::Uyvy:
        // These formats halve chroma only horizontally, so chroma is asked for on every row, not
        // on every second one.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t t = 0; t < cw; ++t) {
                const auto c = chroma(t, y);
                const int y0 = luma(2 * t, y);
                // With an odd width the last pair has no second pixel and repeats the last luma:
                // for width 5, t = 2 asks for x = 4 twice.
                const int y1 = luma(std::min(2 * t + 1, w - 1), y);
                std::uint8_t* p = out + (std::size_t{y} * cw + t) * 4;
                if (format == PixelFormat::Yuy2) {
                    p[0] = u8(y0), p[1] = u8(c[0]), p[2] = u8(y1), p[3] = u8(c[1]);
                } else {
                    p[0] = u8(c[0]), p[1] = u8(y0), p[2] = u8(c[1]), p[3] = u8(y1);
                }
            }
        break;
    // BGRA has no luma or chroma to fill, so the pixels stay as resize left them; bgra_frame is
    // the function for that format.
    case PixelFormat::Bgra: break;
    }
    return frame;
}

CapturedFrame bgra_frame(std::uint32_t w, std::uint32_t h,
                         const std::function<std::array<int, 3>(std::uint32_t, std::uint32_t)>& bgr) {
    CapturedFrame frame;
    frame.format = PixelFormat::Bgra;
    frame.width = w;
    frame.height = h;
    frame.pixels.resize(frame_size(PixelFormat::Bgra, w, h));
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto c = bgr(x, y);
            std::uint8_t* p = frame.pixels.data() + (std::size_t{y} * w + x) * 4;
            p[0] = static_cast<std::uint8_t>(c[0]);
            p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]);
            p[3] = 255;
        }
    return frame;
}

Rgb ycbcr_reference(Yuv codes, int bits, bool full_range, Matrix matrix) {
    const double step = bits == 10 ? 4.0 : 1.0; // 10-bit codes are four 8-bit steps
    double y, cb, cr;
    if (full_range) {
        const double top = bits == 10 ? 1023.0 : 255.0;
        y = codes.y / top;
        // The neutral code 128 (512 in 10 bits) is not the middle of the range, so 8-bit chroma
        // runs from -128/255 to 127/255.
        cb = (codes.u - 128.0 * step) / top;
        cr = (codes.v - 128.0 * step) / top;
    } else {
        // In 10 bits, 64 gives 0 and 940 gives 876 / 876 = 1. Codes outside that span pass 0 or 1
        // and are clamped only at the end.
        y = (codes.y - 16.0 * step) / (219.0 * step);
        cb = (codes.u - 128.0 * step) / (224.0 * step);
        cr = (codes.v - 128.0 * step) / (224.0 * step);
    }
    // The BT.709 weights, which stay in force for any matrix other than the two below.
    double kr = 0.2126, kb = 0.0722;
    if (matrix == Matrix::Bt601) kr = 0.299, kb = 0.114;
    if (matrix == Matrix::Bt2020) kr = 0.2627, kb = 0.0593;
    const double kg = 1.0 - kr - kb;
    // Cb = (B′ − Y′) / (2 (1 − Kb)), Cr = (R′ − Y′) / (2 (1 − Kr)).
    const double r = y + 2.0 * (1.0 - kr) * cr;
    const double b = y + 2.0 * (1.0 - kb) * cb;
    // Green is what remains of the luma sum, so it needs red and blue before they are clamped.
    // With neutral chroma all three equal y.
    const double g = (y - kr * r - kb * b) / kg;
    auto clamp01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return {clamp01(r), clamp01(g), clamp01(b)};
}

namespace {
// The ST 2084 constants, shared by both directions. c1 = c3 - c2 + 1 makes 10000 nits land on
// exactly signal 1.
constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
} // namespace

// Expects nits of zero or more; a negative base with a fractional exponent would give NaN.
double pq_signal_for_nits(double nits) {
    const double y = std::pow(nits / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1.0 + c3 * y), m2);
}

double pq_nits(double signal) {
    const double p = std::pow(std::max(signal, 0.0), 1.0 / m2);
    // Signals close to 0 bring p below c1; the clamp turns them into 0 nits instead of NaN.
    return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1);
}

double hlg_grey_nits(double signal) {
    const double a = 0.17883277, b = 1.0 - 4.0 * a, c = 0.5 - a * std::log(4.0 * a);
    // The two branches meet at signal 0.5, where both give a scene value of 1/12.
    const double scene = signal <= 0.5 ? signal * signal / 3.0 : (std::exp((signal - c) / a) + b) / 12.0;
    // The display's system gamma 1.2 at 1000 nits: Fd = 1000 · Ys^(γ−1) · E.
    return 1000.0 * std::pow(scene, 0.2) * scene;
}

double tone_mapped_grey(double nits) {
    // A grey stays grey: extended Reinhard on its luminance, 203 nits → 1, 1000 nits → 1 at the top.
    const double l = std::max(nits / 203.0, 0.0);
    const double white = 1000.0 / 203.0;
    // At the white point the fraction is (1 + white) / (1 + white) = 1. At 203 nits, l = 1 gives
    // about 0.52, or 0.743 after the gamma.
    const double mapped = l * (1.0 + l / (white * white)) / (1.0 + l);
    // Above 1000 nits the curve goes past 1, so the clamp is what holds the peak.
    return std::pow(std::clamp(mapped, 0.0, 1.0), 1.0 / 2.2);
}

int code8(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

float half_to_float(std::uint16_t h) {
    const int sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    // Exponent 0 has no implied leading bit; this branch also covers zero. A normal value such as
    // 0x3C00 has exponent 15 and gives 1024 · 2^-10 = 1.
    if (exponent == 0) value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31) value = mantissa ? NAN : INFINITY;
    else value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return sign ? -value : value;
}

void GpuTest::SetUpTestSuite() {
    if (gpu_) return;
    CreateFailure failure;
    // Ownership passes to the raw static pointer; TearDownTestSuite deletes it.
    gpu_ = win::GpuDevice::create_offscreen(failure).release();
    ASSERT_NE(gpu_, nullptr) << "step " << static_cast<int>(failure.step) << " failed: " << hresult_text(failure.hr);
}

void GpuTest::TearDownTestSuite() {
    delete gpu_;
    // Cleared so that the next suite creates a new device instead of keeping a deleted one.
    gpu_ = nullptr;
}

RenderParams GpuTest::params(Matrix matrix, Transfer transfer, bool full_range) {
    RenderParams p;
    p.matrix = matrix;
    p.transfer = transfer;
    p.full_range = full_range;
    p.sharp = 0;
    return p;
}

PictureRows GpuTest::convert_and_read(const CapturedFrame& frame, const RenderParams& p,
                                      std::optional<std::uint32_t> field) {
    EXPECT_EQ(gpu().upload(frame), hr_ok);
    EXPECT_EQ(gpu().convert(p, field), hr_ok);
    ReadBack read = gpu().read_picture();
    EXPECT_TRUE(read.status.ok()) << hresult_text(read.status.hr);
    // Empty rows make bgr_at answer -1s, so the test fails on its comparison instead of reading
    // out of bounds.
    if (!read.picture) return {};
    EXPECT_EQ(read.picture->width, frame.width);
    EXPECT_EQ(read.picture->height, frame.height);
    return std::move(*read.picture);
}

win::TextureRows GpuTest::scale_into(const CapturedFrame& frame, const RenderParams& p, std::uint32_t w,
                                     std::uint32_t h, DXGI_FORMAT format, OutputMode mode, bool sharp) {
    EXPECT_EQ(gpu().upload(frame), hr_ok);
    EXPECT_EQ(gpu().convert(p, std::nullopt), hr_ok);
    win::DrawTarget target;
    EXPECT_EQ(gpu().make_target(w, h, format, false, target), hr_ok);
    // The rectangle covers the whole target, so the scale is simply target size over picture size.
    gpu().scale_pass(target.view.Get(), RectF{0, 0, static_cast<float>(w), static_cast<float>(h)}, mode, sharp);
    win::TextureRows rows;
    EXPECT_EQ(gpu().read_texture(target.texture.Get(), rows), hr_ok);
    return rows;
}

std::array<int, 3> bgr_at(const PictureRows& rows, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * rows.width + x) * 4;
    // Tests the pixel's last byte: 2 × 2 rows hold 16 bytes, and (0, 2) would start at 16. No real
    // byte equals -1, so such a pixel cannot match by chance.
    if (at + 3 >= rows.bgra.size()) return {-1, -1, -1};
    return {rows.bgra[at], rows.bgra[at + 1], rows.bgra[at + 2]};
}

} // namespace ls::test

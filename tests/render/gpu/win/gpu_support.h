#pragma once
// Frames built in the test, a shared offscreen device, read-back helpers and
// the small colour references the read-backs are compared with.

#include "capture/frame.h"
#include "render/win/gpu_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <functional>
#include <vector>

namespace ls::test {

// Codes of one pixel's components; 8 or 10 significant bits.
struct Yuv {
    int y = 0, u = 0, v = 0;
};

// A YUV frame from per-pixel luma and per-chroma-sample (U, V); `chroma(cx, cy)`
// is asked once per chroma sample of the format's layout. P010 takes 10-bit codes.
CapturedFrame yuv_frame(PixelFormat format, std::uint32_t w, std::uint32_t h,
                        const std::function<int(std::uint32_t, std::uint32_t)>& luma,
                        const std::function<std::array<int, 2>(std::uint32_t, std::uint32_t)>& chroma);
// A BGRA frame from a function giving (B, G, R) per pixel.
CapturedFrame bgra_frame(std::uint32_t w, std::uint32_t h,
                         const std::function<std::array<int, 3>(std::uint32_t, std::uint32_t)>& bgr);

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Y′CbCr → R′G′B′ from the standard's luma weights (Y′ = Kr·R + Kg·G + Kb·B),
// clamped to 0…1; codes scaled by `bits` and the range.
Rgb ycbcr_reference(Yuv codes, int bits, bool full_range, Matrix matrix);

// ST 2084 both ways, and BT.2100 HLG on a 1000-nit display (grey input).
double pq_signal_for_nits(double nits);
double pq_nits(double signal);
double hlg_grey_nits(double signal);
// The SDR result of the tone map for a grey of `nits`: 0…1, gamma 2.2.
double tone_mapped_grey(double nits);

int code8(double v); // round(v × 255), clamped

// (B, G, R) of one read-back pixel; -1s outside.
std::array<int, 3> bgr_at(const PictureRows& rows, std::uint32_t x, std::uint32_t y);

// Half float to float.
float half_to_float(std::uint16_t h);

class GpuTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    win::GpuDevice& gpu() { return *gpu_; }
    static RenderParams params(Matrix matrix, Transfer transfer, bool full_range);
    // Upload, convert, read the picture back (screenshot path) as BGRA rows.
    PictureRows convert_and_read(const CapturedFrame& frame, const RenderParams& p,
                                 std::optional<std::uint32_t> field = std::nullopt);
    // Upload, convert, then the scaling pass into a fresh target of this size and format.
    win::TextureRows scale_into(const CapturedFrame& frame, const RenderParams& p, std::uint32_t w, std::uint32_t h,
                                DXGI_FORMAT format, OutputMode mode, bool sharp);


private:
    static win::GpuDevice* gpu_;
};

} // namespace ls::test

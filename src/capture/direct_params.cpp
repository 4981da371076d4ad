/*
 * Turns the card's raw signal status into checked frame parameters, and those into the published
 * format and the capture call's colour argument. The HDR byte is extracted first, because the
 * transfer function it selects decides the matrix. The delay estimate stands apart and works on
 * two progress marks and the arrival time of one frame.
 */
#include "capture/direct_params.h"

#include "capture/formats.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace ls {

namespace {

constexpr std::uint32_t fourcc_nv12 = fourcc('N', 'V', '1', '2');
constexpr std::uint32_t fourcc_p010 = fourcc('P', '0', '1', '0');

// Both limits are included.
bool in_range(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

} // namespace

bool hdr_info_frame_flagged(std::optional<std::uint32_t> flags) {
    return flags && (*flags & mw::info_frame_flag_hdr) != 0;
}

std::optional<std::uint8_t> hdr_eotf(std::optional<std::uint32_t> flags, const mw::InfoFramePacket* packet) {
    if (!hdr_info_frame_flagged(flags) || !packet) return std::nullopt;
    return packet->eotf;
}

DirectParamsResult direct_params(const mw::VideoSignalStatus* status, std::optional<std::uint8_t> eotf) {
    DirectParamsResult result;
    // The duration counts units of 100 ns, so the limits mean 1000 down to 5 frames per second.
    // The checks run on the signed values and thereby keep the later casts and the division valid.
    if (!status || status->state != mw::signal_locked || !in_range(status->frame_duration, 10'000, 2'000'000) ||
        !in_range(status->width, 64, 8192) || !in_range(status->height, 64, 8192)) {
        result.reason = DirectReason::NoSignal;
        return result;
    }
    // NV12 and P010 store one chroma pair for each block of 2 by 2 pixels, so both sides must be
    // even.
    if (status->width % 2 != 0 || status->height % 2 != 0) {
        result.reason = DirectReason::OddSize;
        return result;
    }
    DirectParams p;
    // A duration of 166,667 gives about 60 frames per second.
    p.fps = 10'000'000.0 / status->frame_duration;
    p.width = static_cast<std::uint32_t>(status->width);
    p.height = static_cast<std::uint32_t>(status->height);
    p.pixel_aspect = reduced_pixel_aspect(p.width, p.height, status->aspect_x, status->aspect_y);
    // An absent EOTF compares unequal to both codes and ends as SDR, like any other value.
    p.hdr = eotf == 2 ? Transfer::Pq : eotf == 3 ? Transfer::Hlg : Transfer::Sdr;
    p.matrix = direct_matrix(p.hdr, status->color_format, p.height);
    p.interlaced = status->interlaced != 0;
    result.params = p;
    return result;
}

PixelAspect reduced_pixel_aspect(std::uint32_t width, std::uint32_t height, std::int32_t aspect_x,
                                 std::int32_t aspect_y) {
    if (aspect_x < 1 || aspect_y < 1 || width == 0 || height == 0) return {};
    // The products are formed in 64 bits so they cannot overflow. For 720 by 576 shown at 16:9
    // they are 9216 and 6480, whose divisor 144 leaves 64:45; 1920 by 1080 at 16:9 gives 1:1.
    std::uint64_t num = std::uint64_t{height} * static_cast<std::uint64_t>(aspect_x);
    std::uint64_t den = std::uint64_t{width} * static_cast<std::uint64_t>(aspect_y);
    const std::uint64_t divisor = std::gcd(num, den);
    num /= divisor;
    den /= divisor;
    if (num > std::numeric_limits<std::uint32_t>::max() || den > std::numeric_limits<std::uint32_t>::max()) return {};
    return PixelAspect{static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)};
}

Matrix direct_matrix(Transfer hdr, std::int32_t color_format, std::uint32_t height) {
    if (hdr == Transfer::Pq || hdr == Transfer::Hlg) return Matrix::Bt2020;
    switch (color_format) {
    case 2: return Matrix::Bt601;
    case 3: return Matrix::Bt709;
    case 4:
    case 5: return Matrix::Bt2020;
    // An unlisted code falls back on the height: 576 lines give BT.601, 720 lines BT.709.
    default: return height < 720 ? Matrix::Bt601 : Matrix::Bt709;
    }
}

// Not an exact inverse of direct_matrix: codes 4 and 5 both become BT.2020 there, and BT.2020 is
// requested as 4 here.
std::int32_t capture_color_format(Matrix matrix) {
    if (matrix == Matrix::Bt601) return 2;
    if (matrix == Matrix::Bt2020) return 4;
    return 3;
}

NativeFormat direct_format(const DirectParams& params, bool ten_bit) {
    const auto [num, den] = signal_rate(params.fps);
    NativeFormat format;
    format.subtype = fourcc_subtype(ten_bit ? fourcc_p010 : fourcc_nv12);
    format.width = params.width;
    format.height = params.height;
    format.fps_num = num;
    format.fps_den = den;
    format.index = 0;
    // Set from the transfer function, not the bit depth, so an HDR signal captured as NV12 is
    // still marked HDR.
    format.hdr = params.hdr != Transfer::Sdr ? 1 : 0;
    return format;
}

std::optional<double> estimate_delay_ms(LineMark previous, LineMark newer, std::uint32_t height,
                                        std::int64_t arrival, std::int64_t frequency) {
    // Needs two real marks with progress between them, the newer one before the last line; this
    // also rules out a division by zero.
    if (previous.lines == 0 || newer.lines <= previous.lines || frequency <= 0 ||
        newer.lines >= static_cast<std::int64_t>(height))
        return std::nullopt;
    const double per_line =
        static_cast<double>(newer.time - previous.time) / static_cast<double>(newer.lines - previous.lines);
    const double expected_end =
        static_cast<double>(newer.time) + static_cast<double>(static_cast<std::int64_t>(height) - newer.lines) * per_line;
    const double delay = (static_cast<double>(arrival) - expected_end) * 1000.0 / static_cast<double>(frequency);
    // A frame that completes earlier than predicted counts as no delay.
    return std::max(0.0, delay);
}

} // namespace ls

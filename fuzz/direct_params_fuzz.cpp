// The direct route's reading of the card's raw answers: a signal-status record,
// the InfoFrame flags and the HDR packet, each possibly missing (a failed
// query), into the route's parameters and the format it publishes. Besides not
// crashing: usable parameters only from a locked, in-range, even-sized signal,
// HDR only from a flagged packet, the same verdict as the signal check, and a
// published rate and layout that match the signal.
//
// Input: one byte of which queries succeeded (bit 0 status, bit 1 flags, bit 2
// packet), the 32-bit flags (little-endian), the 256-byte status record and the
// 32-byte packet; a short input is padded with zeros.

#include "capture/direct_params.h"
#include "capture/magewell_library.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool in_range(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ls;
    std::uint8_t bytes[1 + 4 + sizeof(mw::VideoSignalStatus) + sizeof(mw::InfoFramePacket)] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    const std::uint8_t answered = bytes[0];
    std::uint32_t flag_bits = 0;
    for (int i = 0; i < 4; ++i) flag_bits |= static_cast<std::uint32_t>(bytes[1 + i]) << (8 * i);
    mw::VideoSignalStatus status{};
    std::memcpy(&status, bytes + 5, sizeof status);
    mw::InfoFramePacket packet{};
    std::memcpy(&packet, bytes + 5 + sizeof status, sizeof packet);

    const mw::VideoSignalStatus* status_read = (answered & 1) ? &status : nullptr;
    const std::optional<std::uint32_t> flags = (answered & 2) ? std::optional<std::uint32_t>(flag_bits) : std::nullopt;
    const mw::InfoFramePacket* packet_read = (answered & 4) ? &packet : nullptr;

    const std::optional<std::uint8_t> eotf = hdr_eotf(flags, packet_read);
    check(!eotf || (flags && (*flags & mw::info_frame_flag_hdr) && packet_read && *eotf == packet.eotf));
    check(hdr_info_frame_flagged(flags) == (flags && (*flags & mw::info_frame_flag_hdr) != 0));

    const DirectParamsResult result = direct_params(status_read, eotf);
    const RawSignalStatus raw = evaluate_signal_status(status_read);

    // The same signal as the signal check sees, unless its size is odd.
    if (!raw.signal) {
        check(!result.params && result.reason == DirectReason::NoSignal);
        return 0;
    }
    if (!result.params) {
        check(result.reason == DirectReason::OddSize && (raw.signal->width % 2 != 0 || raw.signal->height % 2 != 0));
        return 0;
    }
    const DirectParams& p = *result.params;
    check(status_read && status.state == mw::signal_locked);
    check(in_range(status.frame_duration, 10'000, 2'000'000));
    check(in_range(p.width, 64, 8192) && in_range(p.height, 64, 8192));
    check(p.width % 2 == 0 && p.height % 2 == 0);
    check(p.width == raw.signal->width && p.height == raw.signal->height);
    check(p.fps == raw.signal->fps && p.interlaced == raw.signal->interlaced);
    check(std::isfinite(p.fps) && p.fps >= 5.0 && p.fps <= 1000.0);
    check(p.interlaced == (status.interlaced != 0));

    // HDR only from the flagged packet, and then BT.2020.
    check(p.hdr == (eotf == 2 ? Transfer::Pq : eotf == 3 ? Transfer::Hlg : Transfer::Sdr));
    check(p.hdr == Transfer::Sdr || p.matrix == Matrix::Bt2020);
    check(p.matrix == Matrix::Bt601 || p.matrix == Matrix::Bt709 || p.matrix == Matrix::Bt2020);

    // The pixel aspect is reduced and equals (height·ax)/(width·ay), or 1:1.
    const PixelAspect aspect = p.pixel_aspect;
    check(aspect.num >= 1 && aspect.den >= 1 && std::gcd(aspect.num, aspect.den) == 1);
    if (!(aspect == PixelAspect{})) {
        check(status.aspect_x >= 1 && status.aspect_y >= 1);
        // Both products fit: 8192 · (2³¹ − 1) < 2⁶⁴.
        const std::uint64_t num = std::uint64_t{p.height} * static_cast<std::uint64_t>(status.aspect_x);
        const std::uint64_t den = std::uint64_t{p.width} * static_cast<std::uint64_t>(status.aspect_y);
        const std::uint64_t divisor = std::gcd(num, den);
        check(num / divisor == aspect.num && den / divisor == aspect.den);
    }

    // The published format: the signal's size, a rate within 0.02 of its own,
    // whole or in 1001 steps, and the HDR flag of the parameters.
    for (const bool ten_bit : {false, true}) {
        const NativeFormat format = direct_format(p, ten_bit);
        check(format.width == p.width && format.height == p.height && format.index == 0);
        check(format.hdr == (p.hdr != Transfer::Sdr ? 1 : 0));
        check(format.fps_den == 1 || format.fps_den == 1001);
        check(format.fps_num > 0 && std::fabs(format.rate() - p.fps) < 0.02);
    }
    // The frame the card writes: packed NV12, or twice that in P010.
    const std::size_t nv12 = frame_size(PixelFormat::Nv12, p.width, p.height);
    check(nv12 == std::size_t{p.width} * p.height * 3 / 2);
    check(frame_size(PixelFormat::P010, p.width, p.height) == 2 * nv12);
    return 0;
}

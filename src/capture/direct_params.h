#pragma once
// The arithmetic of the direct route: what the card's signal status and HDR
// InfoFrame mean for the frames (size, rate, colour, validity), the format the
// route publishes, and the delay estimate from the card's line progress.
// Pure functions; called by the direct thread.

#include "capture/capture_status.h"
#include "capture/capture_types.h"
#include "capture/frame.h"
#include "capture/magewell_api.h"

#include <cstdint>
#include <optional>

namespace ls {

// Derived from the card's signal status and HDR InfoFrame.
struct DirectParams {
    double fps = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelAspect pixel_aspect;
    Transfer hdr = Transfer::Sdr;
    Matrix matrix = Matrix::Bt709;
    bool interlaced = false;
    bool operator==(const DirectParams&) const = default;
};

struct DirectParamsResult {
    std::optional<DirectParams> params;         // present when the signal is usable
    DirectReason reason = DirectReason::NoSignal; // NoSignal or OddSize when absent
};

// Whether the card flags its HDR InfoFrame valid (`flags`: the answer of the
// flag query, absent when it failed); only then is the packet read.
bool hdr_info_frame_flagged(std::optional<std::uint32_t> flags);
// The HDR InfoFrame's EOTF byte: only from a packet that is flagged valid and
// could be read (`packet` non-null). A packet without the flag is a stale one.
std::optional<std::uint8_t> hdr_eotf(std::optional<std::uint32_t> flags, const mw::InfoFramePacket* packet);

// `status` null: the query failed. `eotf`: as hdr_eotf gives it.
DirectParamsResult direct_params(const mw::VideoSignalStatus* status, std::optional<std::uint8_t> eotf);

// (height·ax)/(width·ay) reduced; 1:1 unless ax, ay ≥ 1 (and the result fits).
PixelAspect reduced_pixel_aspect(std::uint32_t width, std::uint32_t height, std::int32_t aspect_x,
                                 std::int32_t aspect_y);
// BT.2020 for HDR; otherwise from the card's colour format, by height when unknown.
Matrix direct_matrix(Transfer hdr, std::int32_t color_format, std::uint32_t height);
// The colour-format argument of the capture call: BT.601 → 2, BT.2020 → 4, else 3.
std::int32_t capture_color_format(Matrix matrix);

// The format in effect on the direct route: P010 when `ten_bit`, else NV12, at
// the signal's size and rate, index 0.
NativeFormat direct_format(const DirectParams& params, bool ten_bit);

// A (lines done, performance counter) pair from the card's progress reports.
struct LineMark {
    std::int64_t lines = 0;
    std::int64_t time = 0;
};
// How much later than the line progress predicted the frame was complete, in
// ms (≥ 0); nothing when the progress does not allow an estimate.
std::optional<double> estimate_delay_ms(LineMark previous, LineMark newer, std::uint32_t height,
                                        std::int64_t arrival, std::int64_t frequency);

} // namespace ls

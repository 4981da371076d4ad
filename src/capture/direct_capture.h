#pragma once
// The direct route: a thread ("aufnahme-direkt") that takes frames straight from
// a Magewell Pro Capture card through the vendor library, letting the card write
// the frame it is filling now into a pooled buffer and report every 64 lines.

#include "base/channel.h"
#include "capture/capture_commands.h"
#include "capture/capture_shared.h"
#include "capture/capture_status.h"
#include "capture/frame.h"
#include "capture/magewell_library.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace ls {

// The one message of the start channel: absent failure = the run is capturing.
struct DirectStart {
    std::optional<DirectStatus> failure; // No(reason) or Failed(text)
};

class DirectRun {
public:
    virtual ~DirectRun() = default; // stops the run if still running
    // Sets the stop flag and waits for the thread to end (about 250 ms plus the
    // library call in progress). Called by the capture thread only.
    virtual void stop() = 0;
};

struct DirectStartOutcome {
    std::unique_ptr<DirectRun> run;     // present on success
    std::optional<DirectStatus> status; // present on failure: No(reason) or Failed(text)
};

// Called by the capture thread: starts the direct thread and waits without time
// limit for its start report (Failed "thread" when it ends without one or cannot
// be created). The library must outlive the run. Frames and status go to
// `shared`; StreamEnded and DirectFailed go to `events`.
DirectStartOutcome start_direct_run(MagewellLibrary& library, std::shared_ptr<CaptureShared> shared,
                                    Sender<CaptureEvent> events, CaptureDevice device);

// ---- the parameters and arithmetic of the route ----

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

// `status` null: the query failed. `eotf`: the HDR InfoFrame's EOTF byte when it
// is flagged valid and could be read.
DirectParamsResult direct_params(const mw::VideoSignalStatus* status, std::optional<std::uint8_t> eotf);

// (height·ax)/(width·ay) reduced; 1:1 unless ax, ay ≥ 1 (and the result fits).
PixelAspect reduced_pixel_aspect(std::uint32_t width, std::uint32_t height, std::int32_t aspect_x,
                                 std::int32_t aspect_y);
// BT.2020 for HDR; otherwise from the card's colour format, by height when unknown.
Matrix direct_matrix(Transfer hdr, std::int32_t color_format, std::uint32_t height);
// The colour-format argument of the capture call: BT.601 → 2, BT.2020 → 4, else 3.
std::int32_t capture_color_format(Matrix matrix);

// A (lines done, performance counter) pair from the card's progress reports.
struct LineMark {
    std::int64_t lines = 0;
    std::int64_t time = 0;
};
// How much later than the line progress predicted the frame was complete, in
// ms (≥ 0); nothing when the progress does not allow an estimate.
std::optional<double> estimate_delay_ms(LineMark previous, LineMark newer, std::uint32_t height,
                                        std::int64_t arrival, std::int64_t frequency);

// Consecutive failures after which a running direct capture gives up.
constexpr int direct_failure_limit = 30;

} // namespace ls

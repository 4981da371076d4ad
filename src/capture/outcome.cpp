/*
 * Sorts an HRESULT into Busy for four listed codes and Failed for the rest; 0 is not listed, so it
 * also ends up as Failed.
 */
#include "capture/outcome.h"

namespace ls {

bool is_busy_hresult(Hresult hr) {
    return hr == hresult(0x80070005) || // E_ACCESSDENIED
           hr == hresult(0x80070020) || // ERROR_SHARING_VIOLATION
           hr == hresult(0xC00D3704) || // MF_E_HW_MFT_FAILED_START_STREAMING
           hr == hresult(0xC00D3EA3);   // MF_E_VIDEO_RECORDING_DEVICE_PREEMPTED
}

CaptureState hresult_outcome(Hresult hr) {
    if (is_busy_hresult(hr)) return CaptureState{CaptureState::Kind::Busy, {}};
    return CaptureState::failed(hresult_text(hr));
}

} // namespace ls

#pragma once
// What a failed capture-stack call means for the user: the device is held by
// another program (Busy), or opening failed with the code as text.

#include "base/hresult.h"
#include "capture/capture_status.h"

namespace ls {

// Access denied, sharing violation, hardware start failure and recording device
// preempted: another program holds the device.
bool is_busy_hresult(Hresult hr);

// Busy for the busy codes; otherwise Failed with "0x" and eight hex digits. A
// call that succeeded without giving an object is passed in as 0.
CaptureState hresult_outcome(Hresult hr);

} // namespace ls

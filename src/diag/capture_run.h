#pragma once
// One capture thread of a console mode with its own record and event, stopped
// (Quit, then joined) when the run is dropped.

#include "base/channel.h"
#include "base/thread.h"
#include "capture/capture_thread.h"
#include "diag/diag_platform.h"

#include <memory>
#include <optional>

namespace ls::diag {

class CaptureRun {
public:
    // Starts the thread: automatic device choice, no fixed formats, target
    // rate 60. A thread or event that cannot be made leaves a run that never
    // delivers (shared() is then still a valid, idle record).
    CaptureRun(const DiagPlatform& platform, RouteMode route);
    ~CaptureRun();
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;

    CaptureShared& shared() { return *shared_; }
    // Null when the event could not be made.
    Event* event() { return event_; }

private:
    std::shared_ptr<CaptureShared> shared_;
    Event* event_ = nullptr;
    Sender<CaptureCommand> commands_;
    std::optional<Thread> thread_;
};

} // namespace ls::diag

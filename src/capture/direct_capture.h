#pragma once
// The direct route: a thread ("aufnahme-direkt") that takes frames straight from
// a Magewell Pro Capture card through the vendor library.

#include "base/channel.h"
#include "capture/capture_commands.h"
#include "capture/capture_shared.h"
#include "capture/magewell_library.h"

#include <memory>
#include <optional>

namespace ls {

class DirectRun {
public:
    virtual ~DirectRun() = default;
    // Sets the stop flag and waits for the thread to end.
    virtual void stop() = 0;
};

struct DirectStartOutcome {
    std::unique_ptr<DirectRun> run;     // present on success
    std::optional<DirectStatus> status; // present on failure: No(reason) or Failed(text)
};

// Called by the capture thread: starts the direct thread and waits without time
// limit for its start report ("thread" when it ends without one).
DirectStartOutcome start_direct_run(MagewellLibrary& library, std::shared_ptr<CaptureShared> shared,
                                    Sender<CaptureEvent> events, CaptureDevice device);

} // namespace ls

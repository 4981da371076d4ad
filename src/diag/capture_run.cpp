/*
 * Runs one capture thread on its own record and command channel, and ends it by sending Quit and
 * joining.
 */
#include "diag/capture_run.h"

#include <utility>

namespace ls::diag {

CaptureRun::CaptureRun(const DiagPlatform& platform, RouteMode route) {
    std::unique_ptr<Event> event = Event::create();
    // The raw pointer is taken before ownership moves into the shared record; it stays valid as
    // long as that record lives.
    event_ = event.get();
    shared_ = std::make_shared<CaptureShared>(std::move(event));
    if (!event_) return;
    auto [sender, receiver] = make_channel<CaptureCommand>();
    commands_ = std::move(sender);
    CapturePlatform capture{platform.video, platform.library};
    ThreadStart start = start_capture_thread(std::move(capture),
                                             CaptureStart{shared_, std::move(receiver), std::nullopt, 60.0, route});
    thread_ = std::move(start.thread);
}

CaptureRun::~CaptureRun() {
    commands_.send(capture_command::Quit{});
    commands_.reset();
    if (thread_ && thread_->joinable()) thread_->join();
}

} // namespace ls::diag

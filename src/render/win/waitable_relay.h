#pragma once
// Passes the signals of a waitable kernel object the program did not create
// (the swap chain's frame-latency object) on to an Event of the program's own,
// so the render thread can wait on it with wait_any together with its other
// events. A thread-pool wait takes each signal of the object and sets the
// Event; several signals before a wait count as one, like any Event. For
// objects whose wait consumes the signal (semaphores, auto-reset events).
//
// Thread: made and dropped by the render thread; the pool's callback only
// sets the Event. Dropping waits for a running callback to finish.

#include "base/event.h"
#include "render/win/d3d.h"

#include <memory>

namespace ls::win {

class WaitableRelay {
public:
    // Null when the Event or the pool wait cannot be made. With `owned`, the
    // handle is closed on drop (also when starting fails).
    static std::unique_ptr<WaitableRelay> start(HANDLE waitable, bool owned);
    ~WaitableRelay();
    WaitableRelay(const WaitableRelay&) = delete;
    WaitableRelay& operator=(const WaitableRelay&) = delete;

    Event& event() { return *event_; }

private:
    WaitableRelay() = default;
    HANDLE waitable_ = nullptr;
    bool owned_ = false;
    HANDLE wait_ = nullptr;
    std::unique_ptr<Event> event_;
};

} // namespace ls::win

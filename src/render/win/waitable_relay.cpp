/*
 * Registers a thread-pool wait whose callback signals the relay's Event, and takes it down again
 * on destruction.
 */
#include "render/win/waitable_relay.h"

namespace ls::win {
namespace {

void CALLBACK pass_on(void* event, BOOLEAN /*timed_out*/) { static_cast<Event*>(event)->signal(); }

} // namespace

std::unique_ptr<WaitableRelay> WaitableRelay::start(HANDLE waitable, bool owned) {
    std::unique_ptr<WaitableRelay> relay(new WaitableRelay());
    // Stored before the first check, so the destructor also closes an owned handle on the early
    // returns.
    relay->waitable_ = waitable;
    relay->owned_ = owned;
    if (!waitable) return nullptr;
    relay->event_ = Event::create();
    if (!relay->event_) return nullptr;
    if (!RegisterWaitForSingleObject(&relay->wait_, waitable, pass_on, relay->event_.get(), INFINITE,
                                     WT_EXECUTEINWAITTHREAD)) {
        relay->wait_ = nullptr;
        return nullptr;
    }
    return relay;
}

WaitableRelay::~WaitableRelay() {
    // INVALID_HANDLE_VALUE: return only once no callback runs any more.
    if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    // Closed only after unregistering: a handle must not be closed while a wait on it is pending.
    if (owned_ && waitable_) CloseHandle(waitable_);
}

} // namespace ls::win

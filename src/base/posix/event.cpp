/*
 * Implements events as flags guarded by one process-wide mutex, with one condition variable that
 * wakes the waiters. A signal sets its flag and notifies; a woken waiter rechecks its own events
 * under the mutex and sleeps again if none is set. The single-event wait goes through wait_any, so
 * signals are consumed in one place.
 */
#include "base/event.h"
#include "base/clock.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace ls {
namespace {

// One process-wide lock and condition for every event: wait_any must see the
// state of several events at once, and signals are rare enough (a few hundred a
// second) that sharing costs nothing measurable.
std::mutex& hub_mutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& hub_condition() {
    static std::condition_variable c;
    return c;
}

} // namespace

struct Event::Impl {
    bool signalled = false;
};

Event::Event() : impl_(std::make_unique<Impl>()) {}
Event::~Event() = default;

std::unique_ptr<Event> Event::create() { return std::unique_ptr<Event>(new Event()); }

void Event::signal() {
    {
        std::lock_guard lock(hub_mutex());
        impl_->signalled = true;
    }
    // Waiters on different events share the condition: waking just one could pick a thread that
    // waits for another event, and the signal would go unnoticed.
    hub_condition().notify_all();
}

bool Event::wait(std::chrono::milliseconds timeout) {
    Event* self = this;
    return wait_any(std::span<Event* const>(&self, 1), timeout).has_value();
}

void* Event::native_handle() const { return const_cast<Event*>(this); }

void Event::signal_native(void* handle) {
    if (handle) static_cast<Event*>(handle)->signal();
}

std::uint32_t last_event_error() { return 0; }

std::optional<std::size_t> wait_any(std::span<Event* const> events, std::chrono::milliseconds timeout) {
    std::unique_lock lock(hub_mutex());
    // Runs with the hub lock held. With events 1 and 2 signalled it returns 1 and leaves 2 set for
    // the next wait.
    auto consume = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i]->impl_->signalled) {
                events[i]->impl_->signalled = false;
                return i;
            }
        }
        return std::nullopt;
    };
    if (waits_forever(timeout)) {
        std::optional<std::size_t> hit;
        hub_condition().wait(lock, [&] { return (hit = consume()).has_value(); });
        return hit;
    }
    // Cannot overflow: timeouts too long for a deadline took the branch above.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<std::size_t> hit;
    hub_condition().wait_until(lock, deadline, [&] { return (hit = consume()).has_value(); });
    return hit;
}

} // namespace ls

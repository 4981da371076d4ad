/*
 * Wraps Win32 event handles for signalling between threads, with waits on one event or on several.
 * Events made by create() reset themselves, so one successful wait uses up the signal; adopted
 * handles keep the reset mode they were made with. Both kinds of wait turn their timeout into
 * milliseconds through the same helper.
 */
#include "base/event.h"
#include "base/clock.h"
#include "base/win/win32.h"

#include <vector>

namespace ls {
namespace {
// Written when create() fails and not cleared by a later success, so it means something only right
// after a null result on the same thread.
thread_local std::uint32_t event_error = 0;

// Milliseconds for the wait functions; INFINITE (0xFFFFFFFF) must never come
// out of a long finite timeout by truncation.
DWORD wait_milliseconds(std::chrono::milliseconds timeout) {
    if (waits_forever(timeout)) return INFINITE;
    // A finite 5,000,000,000 ms is cut to 4,294,967,294, one below INFINITE.
    constexpr long long longest = INFINITE - 1;
    return static_cast<DWORD>(timeout.count() < longest ? timeout.count() : longest);
}
} // namespace

struct Event::Impl {
    HANDLE handle = nullptr;
    bool owned = true; // closed with the Event
};

Event::Event() : impl_(std::make_unique<Impl>()) {}

Event::~Event() {
    if (impl_->handle && impl_->owned) CloseHandle(impl_->handle);
}

std::unique_ptr<Event> Event::create() {
    HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!handle) {
        event_error = GetLastError();
        return nullptr;
    }
    std::unique_ptr<Event> event(new Event());
    event->impl_->handle = handle;
    return event;
}

std::unique_ptr<Event> Event::adopt(void* handle, bool owned) {
    if (!handle) return nullptr;
    std::unique_ptr<Event> event(new Event());
    event->impl_->handle = static_cast<HANDLE>(handle);
    event->impl_->owned = owned;
    return event;
}

void Event::signal() { SetEvent(impl_->handle); }

bool Event::wait(std::chrono::milliseconds timeout) {
    return WaitForSingleObject(impl_->handle, wait_milliseconds(timeout)) == WAIT_OBJECT_0;
}

void* Event::native_handle() const { return impl_->handle; }

void Event::signal_native(void* handle) {
    if (handle) SetEvent(static_cast<HANDLE>(handle));
}

std::uint32_t last_event_error() { return event_error; }

std::optional<std::size_t> wait_any(std::span<Event* const> events, std::chrono::milliseconds timeout) {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS] = {};
    const std::size_t count = events.size() < MAXIMUM_WAIT_OBJECTS ? events.size() : MAXIMUM_WAIT_OBJECTS;
    for (std::size_t i = 0; i < count; ++i) handles[i] = events[i]->impl_->handle;
    const DWORD result =
        WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, wait_milliseconds(timeout));
    // With several events signalled the lowest index wins, and only that event is reset. A timeout
    // gives nullopt, and so does an empty span, for which the call fails at once.
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) return result - WAIT_OBJECT_0;
    return std::nullopt;
}

} // namespace ls

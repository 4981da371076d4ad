#pragma once
// Auto-reset events and waiting on several of them.
//
// On Windows an Event is a real Win32 event handle, so that a thread can wait on
// it together with other kernel objects (the render thread adds the swap chain's
// waitable object). The portable build has its own implementation with the same
// meaning: several signals before a wait count as one, a wait consumes the signal.
// Any thread may signal or wait; an Event is neither copied nor moved.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace ls {

class Event {
public:
    // Creates an unnamed, auto-reset, non-signalled event. Null on failure; then
    // last_event_error() holds the system error code (GetLastError on Windows).
    static std::unique_ptr<Event> create();

#ifdef _WIN32
    // Wraps a waitable HANDLE that the program did not create (the swap chain's
    // frame-latency waitable object), so that wait and wait_any take it beside
    // the program's own events. owned: the Event closes the handle when it is
    // destroyed, as the handle's source requires; not owned: it never closes
    // it, and the source must keep it open for as long as the Event lives.
    // Null for a null handle. signal() works only when the handle is an event.
    static std::unique_ptr<Event> adopt(void* handle, bool owned);
#endif

    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void signal();
    // Waits until signalled (and consumes the signal) or the timeout passes.
    bool wait(std::chrono::milliseconds timeout);

    // Windows: the HANDLE. Portable build: an opaque pointer that only
    // signal_native() understands. Handed to code that speaks handles (the vendor
    // capture library and its simulator).
    void* native_handle() const;
    // Signals the event behind a handle obtained from native_handle().
    static void signal_native(void* handle);

private:
    Event();
    struct Impl;
    friend std::optional<std::size_t> wait_any(std::span<Event* const>, std::chrono::milliseconds);
    std::unique_ptr<Impl> impl_;
};

// System error code of the last failed Event::create on this thread.
std::uint32_t last_event_error();

// Waits until one of the events is signalled; returns the index of the lowest
// signalled one (consuming only its signal), or nothing after the timeout.
// A negative timeout waits forever.
std::optional<std::size_t> wait_any(std::span<Event* const> events, std::chrono::milliseconds timeout);

} // namespace ls

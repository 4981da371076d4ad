/*
 * Checks the event used to wake waiting threads. A signal stays set until one wait consumes it,
 * and further signals before that add nothing. Waiting on several events returns the lowest
 * signalled index and consumes that one alone. Signals are given through the object or its native
 * handle, from the same thread or another. A wait of 0 ms reads the state without blocking, though
 * it still consumes a signal it finds.
 */
#include "base/event.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;

// Long enough never to fire on a loaded machine; a guard against hangs only.
constexpr auto never_hangs = 20s;

// Owns a row of events and keeps the raw pointers that wait_any takes, with the same index in both
// vectors.
struct Events {
    Events(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            owned.push_back(Event::create());
            // Stays valid when owned grows, because the vector moves the unique_ptr and not the
            // event it points to.
            pointers.push_back(owned.back().get());
        }
    }
    Event& operator[](std::size_t i) { return *owned[i]; }
    // A view into pointers, so it must not outlive this object.
    std::span<Event* const> all() const { return pointers; }
    std::vector<std::unique_ptr<Event>> owned;
    std::vector<Event*> pointers;
};

TEST(Event, CreatesAnUnsignalledEvent) {
    auto event = Event::create();
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->wait(0ms));
}

TEST(Event, SeveralSignalsBeforeAWaitCountAsOne) {
    auto event = Event::create();
    ASSERT_NE(event, nullptr);
    event->signal();
    event->signal();
    event->signal();
    EXPECT_TRUE(event->wait(0ms));
    // The first wait used up the only pending signal; the two extra ones were not counted.
    EXPECT_FALSE(event->wait(0ms));
}

TEST(Event, WaitTimesOutWithoutSignal) {
    auto event = Event::create();
    ASSERT_NE(event, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event->wait(60ms));
    // Windows timers may end a wait a little before the nominal time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

struct WaitAnyCase {
    std::vector<std::size_t> signalled;
    std::vector<std::size_t> expected_order; // indices wait_any returns, one per call
};

class WaitAnyOrder : public testing::TestWithParam<WaitAnyCase> {};

TEST_P(WaitAnyOrder, ReturnsLowestSignalledAndConsumesOnlyIt) {
    const auto& param = GetParam();
    Events events(4);
    // Every signal is given before the first wait, so the order of signalling must not show in the
    // order of the hits: 3 then 1 comes back as 1, 3.
    for (std::size_t i : param.signalled) events[i].signal();
    for (std::size_t expected : param.expected_order) {
        const auto hit = wait_any(events.all(), 0ms);
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(*hit, expected);
    }
    // Each hit consumed its event, so nothing may be left, not even for an event signalled several
    // times.
    EXPECT_FALSE(wait_any(events.all(), 0ms).has_value());
}

// In the last case event 2 is signalled three times and event 0 once; those four signals give just
// two hits, 0 and then 2.
INSTANTIATE_TEST_SUITE_P(Event, WaitAnyOrder,
                         testing::Values(WaitAnyCase{{}, {}}, WaitAnyCase{{2}, {2}},
                                         WaitAnyCase{{3, 1}, {1, 3}}, WaitAnyCase{{0, 1, 2, 3}, {0, 1, 2, 3}},
                                         WaitAnyCase{{2, 2, 0, 2}, {0, 2}}));

TEST(Event, WaitAnyTimesOut) {
    Events events(3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_any(events.all(), 60ms).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

// The timeouts that mean "until signalled": a generous finite one, a negative
// one and one far too long for a deadline.
class WaitUntilSignalled : public testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(WaitUntilSignalled, SignalFromAnotherThreadWakesWait) {
    auto event = Event::create();
    ASSERT_NE(event, nullptr);
    std::thread signaller([&] {
        std::this_thread::sleep_for(30ms);
        event->signal();
    });
    EXPECT_TRUE(event->wait(GetParam()));
    signaller.join();
}

TEST_P(WaitUntilSignalled, SignalFromAnotherThreadWakesWaitAny) {
    Events events(3);
    std::thread signaller([&] {
        std::this_thread::sleep_for(30ms);
        events[1].signal();
    });
    const auto hit = wait_any(events.all(), GetParam());
    // Joined before the checks, since a failed ASSERT returns at once and the thread refers to
    // events by reference.
    signaller.join();
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, 1u);
    // The wake-up consumed the signal, and events 0 and 2 were never set.
    EXPECT_FALSE(wait_any(events.all(), 0ms).has_value());
}

INSTANTIATE_TEST_SUITE_P(Event, WaitUntilSignalled,
                         testing::Values(std::chrono::duration_cast<std::chrono::milliseconds>(never_hangs),
                                         std::chrono::milliseconds(-1), std::chrono::milliseconds::max()));

TEST(Event, WaiterOnOneEventIsNotWokenByAnother) {
    Events events(2);
    std::thread signaller([&] { events[1].signal(); });
    // After the join the signal is certain to have been given, so event 0 times out even though
    // event 1 is already set.
    signaller.join();
    EXPECT_FALSE(events[0].wait(30ms));
    EXPECT_TRUE(events[1].wait(0ms));
}

TEST(Event, SignalNativeSignalsTheEventBehindTheHandle) {
    Events events(2);
    void* handle = events[1].native_handle();
    ASSERT_NE(handle, nullptr);
    // Different handles, so the checks below can tell which event the signal reached.
    EXPECT_NE(handle, events[0].native_handle());
    Event::signal_native(handle);
    EXPECT_FALSE(events[0].wait(0ms));
    EXPECT_TRUE(events[1].wait(0ms));
    Event::signal_native(nullptr); // ignored
}

TEST(Event, SignalNativeFromAnotherThreadWakesWaiter) {
    auto event = Event::create();
    ASSERT_NE(event, nullptr);
    void* handle = event->native_handle();
    // Captures only the handle, so the wake-up must come through the native path. The event has to
    // exist until the thread is joined, because the handle does not keep it alive.
    std::thread signaller([handle] {
        std::this_thread::sleep_for(20ms);
        Event::signal_native(handle);
    });
    EXPECT_TRUE(event->wait(std::chrono::duration_cast<std::chrono::milliseconds>(never_hangs)));
    signaller.join();
}

} // namespace
} // namespace ls

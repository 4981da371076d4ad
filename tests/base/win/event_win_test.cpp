// The Windows event is a real kernel object: other code (the swap chain's
// waitable object beside it, the vendor capture library) meets it as a HANDLE.
#include "base/event.h"
#include "base/win/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;

// A timeout of 0 turns each wait into a poll. The new event starts unsignalled, one signal
// satisfies one wait, and that wait resets it, so the next poll times out.
TEST(WinEvent, NativeHandleIsAnAutoResetWin32Event) {
    auto event = Event::create();
    ASSERT_NE(event, nullptr);
    const HANDLE handle = event->native_handle();
    EXPECT_EQ(WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    event->signal();
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset";
}

TEST(WinEvent, SetEventOnTheHandleWakesWaitAny) {
    auto first = Event::create();
    auto second = Event::create();
    ASSERT_TRUE(first && second);
    const HANDLE handle = second->native_handle();
    // The handle is copied into the thread, while the event behind it stays alive until after the
    // join. The short sleep gives wait_any time to be blocked already when the signal comes.
    std::thread setter([handle] {
        std::this_thread::sleep_for(30ms);
        SetEvent(handle);
    });
    Event* events[] = {first.get(), second.get()};
    const auto hit = wait_any(events, 20000ms);
    // Joined before the ASSERT, which returns on failure: destroying a std::thread that is still
    // joinable ends the program.
    setter.join();
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, 1u);
}

TEST(WinEvent, WaitForMultipleObjectsSeesSignalNative) {
    auto first = Event::create();
    auto second = Event::create();
    ASSERT_TRUE(first && second);
    Event::signal_native(first->native_handle());
    Event::signal_native(second->native_handle());
    // With FALSE the call waits for one handle, reports the lowest signalled index and resets that
    // event alone. Both signals are therefore seen one after the other, and the third call finds
    // nothing.
    HANDLE handles[] = {first->native_handle(), second->native_handle()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The query fails for a handle that is not open. Windows may reuse the value of a closed handle,
// so the answer means something only when no other handle was opened in between.
bool handle_is_open(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != 0;
}

// A handle made outside our type (as the swap chain makes its waitable object)
// is waited on with our events and left open by an unowning wrapper.
TEST(WinEvent, AdoptedUnownedHandleIsWaitedOnAndNeverClosed) {
    // The two FALSE arguments ask for auto-reset and an unsignalled start.
    const HANDLE foreign = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(foreign, nullptr);
    {
        auto ours = Event::create();
        // The second argument says whether the Event owns the handle; with false, closing it
        // remains the job of this test.
        auto adopted = Event::adopt(foreign, false);
        ASSERT_TRUE(ours && adopted);
        EXPECT_EQ(adopted->native_handle(), foreign);
        Event* events[] = {ours.get(), adopted.get()};
        EXPECT_EQ(wait_any(events, 0ms), std::nullopt);
        SetEvent(foreign);
        EXPECT_EQ(wait_any(events, 1000ms), std::optional<std::size_t>(1));
        // With both events signalled, the lower index comes first, and the signal at index 1 must
        // survive that call to be found by the next.
        ours->signal();
        SetEvent(foreign);
        EXPECT_EQ(wait_any(events, 1000ms), std::optional<std::size_t>(0));
        EXPECT_EQ(wait_any(events, 1000ms), std::optional<std::size_t>(1));
        SetEvent(foreign);
        EXPECT_TRUE(adopted->wait(1000ms));
    }
    // Both Event objects are gone by now. The handle has to be open and still work as an event
    // before the test closes it.
    ASSERT_TRUE(handle_is_open(foreign));
    EXPECT_TRUE(SetEvent(foreign));
    EXPECT_EQ(WaitForSingleObject(foreign, 0), WAIT_OBJECT_0);
    CloseHandle(foreign);
}

TEST(WinEvent, AdoptedOwnedHandleIsClosedWithTheEvent) {
    // A semaphore, like the frame-latency waitable object: any waitable handle will do.
    const HANDLE foreign = CreateSemaphoreW(nullptr, 1, 1, nullptr);
    ASSERT_NE(foreign, nullptr);
    {
        auto adopted = Event::adopt(foreign, true);
        ASSERT_NE(adopted, nullptr);
        Event* events[] = {adopted.get()};
        // The semaphore starts with a count of 1. This wait takes it, and as nothing releases it
        // again, the next poll comes back empty.
        EXPECT_EQ(wait_any(events, 1000ms), std::optional<std::size_t>(0));
        EXPECT_EQ(wait_any(events, 0ms), std::nullopt);
        EXPECT_TRUE(handle_is_open(foreign));
    }
    // The adopted Event has closed the handle at the end of the block, so the test must not call
    // CloseHandle itself.
    EXPECT_FALSE(handle_is_open(foreign));
}

// Whatever the ownership flag says, a null handle gives a null pointer, which a caller can test
// like a failed create().
TEST(WinEvent, AdoptingNoHandleGivesNoEvent) {
    EXPECT_EQ(Event::adopt(nullptr, true), nullptr);
    EXPECT_EQ(Event::adopt(nullptr, false), nullptr);
}

} // namespace
} // namespace ls

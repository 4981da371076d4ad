// The Windows event is a real kernel object: other code (the swap chain's
// waitable object beside it, the vendor capture library) meets it as a HANDLE.
#include "base/event.h"
#include "base/win/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;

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
    std::thread setter([handle] {
        std::this_thread::sleep_for(30ms);
        SetEvent(handle);
    });
    Event* events[] = {first.get(), second.get()};
    const auto hit = wait_any(events, 20000ms);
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
    HANDLE handles[] = {first->native_handle(), second->native_handle()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

} // namespace
} // namespace ls

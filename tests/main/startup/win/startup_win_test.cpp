#include "main/command_line.h"
#include "render/shared_state.h"
#include "main/win/startup_win.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace ls {
namespace {

// The C runtime split this very command line into __wargv; our splitter must
// agree with it across the wchar_t / char16_t boundary.
TEST(ProcessCommandLine, SplitsLikeTheRuntime) {
    const std::vector<std::u16string> args = split_command_line(win::process_command_line());
    ASSERT_EQ(args.size(), static_cast<std::size_t>(__argc));
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring_view runtime(__wargv[i]);
        EXPECT_EQ(args[i], std::u16string(runtime.begin(), runtime.end())) << i;
    }
    EXPECT_TRUE(args[0].ends_with(u"startup_tests.exe"));
}

class WindowSizeTest : public testing::Test {
protected:
    void TearDown() override {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
    }
    HWND popup(int width, int height) {
        window_ = CreateWindowExW(0, L"STATIC", L"Lumastrand", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        return window_;
    }
    HWND window_ = nullptr;
};

TEST_F(WindowSizeTest, PublishesTheClientRectangleWithFloors) {
    struct Case {
        int width;
        int height;
        ClientSize expected;
    };
    const Case cases[] = {{320, 200, {320, 200}}, {0, 0, {1, 1}}, {0, 50, {1, 50}}};
    for (const Case& c : cases) {
        auto event = Event::create();
        ASSERT_NE(event, nullptr);
        SharedState shared(Settings{}, TimePoint{}, std::move(event));
        HWND window = popup(c.width, c.height);
        ASSERT_NE(window, nullptr);
        win::publish_window_size(shared, window);
        EXPECT_EQ(shared.client_size(), c.expected) << c.width << "x" << c.height;
        EXPECT_GE(shared.dpi(), 96u);
        EXPECT_TRUE(shared.wake_event().wait(std::chrono::seconds(10)));
        DestroyWindow(window);
        window_ = nullptr;
    }
}

TEST_F(WindowSizeTest, NoWindowPublishesTheFloor) {
    auto event = Event::create();
    ASSERT_NE(event, nullptr);
    SharedState shared(Settings{}, TimePoint{}, std::move(event));
    shared.publish_window_size(ClientRect{0, 0, 640, 480}, 144);
    win::publish_window_size(shared, nullptr);
    EXPECT_EQ(shared.client_size(), (ClientSize{1, 1}));
    EXPECT_EQ(shared.dpi(), 96u);
}

} // namespace
} // namespace ls

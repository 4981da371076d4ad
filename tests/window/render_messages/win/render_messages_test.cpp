// The render port on Windows posts the private window messages to the window.

#include "window/win/render_messages.h"
#include "window/window_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace ls {
namespace {

struct Posted {
    UINT message;
    WPARAM wparam;
};

std::vector<Posted> drain(HWND window) {
    std::vector<Posted> out;
    MSG msg;
    while (PeekMessageW(&msg, window, WM_APP, WM_APP + 10, PM_REMOVE)) out.push_back({msg.message, msg.wParam});
    return out;
}

TEST(RenderMessagesTest, PostsFinishedAndScreenshotResults) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const auto port = win::make_render_messages(window);
    port->screenshot_saved(false);
    port->screenshot_saved(true);
    port->render_finished();
    const std::vector<Posted> posted = drain(window);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].message, WM_APP_SCREENSHOT_RESULT);
    EXPECT_EQ(posted[0].wparam, 0u);
    EXPECT_EQ(posted[1].message, WM_APP_SCREENSHOT_RESULT);
    EXPECT_EQ(posted[1].wparam, 1u);
    EXPECT_EQ(posted[2].message, WM_APP_RENDER_FINISHED);
    EXPECT_EQ(posted[2].wparam, 0u);
    DestroyWindow(window);
    // A window that is gone loses the message; nothing else happens.
    port->render_finished();
}

} // namespace
} // namespace ls

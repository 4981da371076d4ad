#pragma once
// The render thread's way to the UI thread on Windows: the render port posts
// the two private window messages to the main window.

#include "base/win/win32.h"
#include "render/render_ui_port.h"

#include <memory>

namespace ls::win {

// render_finished posts WM_APP_RENDER_FINISHED (wParam 0). screenshot_saved
// posts WM_APP_SCREENSHOT_RESULT with wParam 1 when the file was saved, 0 when
// not; any thread may call it (the screenshot workers do). A window that is
// gone loses the message.
std::shared_ptr<RenderUiPort> make_render_messages(HWND window);

} // namespace ls::win

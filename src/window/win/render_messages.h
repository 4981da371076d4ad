#pragma once
// The render thread's way to the UI thread on Windows: the render port posts
// the two private window messages to the main window.

#include "base/win/win32.h"
#include "render/render_ui_port.h"

#include <memory>

namespace ls::win {

// render_finished posts WM_APP_RENDER_FINISHED (wParam 0). screenshot_result
// posts WM_APP_SCREENSHOT_RESULT: with wParam 0 at once when no picture could
// be read. A picture read back belongs to the screenshot worker, which saves
// and copies it and posts the result itself; until that worker is part of the
// program, the picture is dropped and the result is failure (wParam 0), never
// a success that saved nothing. A window that is gone loses the message.
std::shared_ptr<RenderUiPort> make_render_messages(HWND window);

} // namespace ls::win

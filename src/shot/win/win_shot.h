#pragma once
// The screenshot platform on Windows: the Pictures known folder, CreateFileW
// with CREATE_NEW, WIC's PNG encoder into memory, and the clipboard owned by
// the main window. And the "open folder" command of the menu.

#include "base/win/win32.h"
#include "shot/shot_ports.h"

#include <memory>

namespace ls::win {

// Clipboard contents are owned by `window` (OpenClipboard's owner). Any thread.
std::shared_ptr<ShotPlatform> make_shot_platform(HWND window);

// Makes the screenshot folder when missing and opens it in the file manager
// (ShellExecuteW "open"). False when there is no folder or it cannot be shown.
// UI thread (ShellExecuteW wants a single-threaded apartment).
bool open_screenshot_folder(ShotPlatform& platform, HWND owner);

} // namespace ls::win

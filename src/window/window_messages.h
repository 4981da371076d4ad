#pragma once
// The private window messages by which worker threads reach the UI thread
// (WM_APP + 1 and WM_APP + 2). Plain numbers, so portable code can name them.

#include <cstdint>

namespace ls {

// Posted by the render thread once it has seen quit and released its resources; wParam 0.
inline constexpr std::uint32_t WM_APP_RENDER_FINISHED = 0x8001;
// Posted when a screenshot ends; wParam screenshot_saved, anything else = failed.
inline constexpr std::uint32_t WM_APP_SCREENSHOT_RESULT = 0x8002;
inline constexpr std::uintptr_t screenshot_saved = 1;

} // namespace ls

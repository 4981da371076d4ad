#pragma once
// The main window on Win32: its class "CaptureVorschauFenster", the window,
// the dark title bar, the window procedure that decodes each message into the
// MainWindow handlers, the 250 ms housekeeping timer and the message loop.
// UI thread only.

#include "base/win/win32.h"
#include "window/main_window.h"

namespace ls::win {

inline constexpr const wchar_t* main_window_class = L"CaptureVorschauFenster";
inline constexpr UINT_PTR housekeeping_timer_id = 1;
inline constexpr UINT housekeeping_interval_ms = 250;

// RegisterClassExW; false when refused (creation then fails and says so).
bool register_main_window_class(HINSTANCE instance);
// CreateWindowExW with the title "Lumastrand"; null on failure (GetLastError
// tells why). Until attach_main_window every message goes to DefWindowProcW.
HWND create_main_window(HINSTANCE instance);
// DWMWA_USE_IMMERSIVE_DARK_MODE; a failure is dropped.
void set_dark_title_bar(HWND window, bool dark);
// From here on the window procedure hands messages to the handlers. The
// MainWindow stays owned by the caller and must outlive the window, or be
// detached (null) first.
void attach_main_window(HWND window, MainWindow* handlers);
// SetTimer(window, 1, 250 ms).
bool start_housekeeping_timer(HWND window);
// GetMessageW / TranslateMessage / DispatchMessageW until WM_QUIT.
void run_message_loop();

} // namespace ls::win

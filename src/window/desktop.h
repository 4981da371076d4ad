#pragma once
// The desktop port: the window-system calls the main window's code makes on its
// own window, the monitors and the cursor. Windows adapter: window/win (Win32
// on one HWND); simulator: window/sim (monitors with work areas and DPI, one
// window with frame sizes, every call recorded).
//
// Thread: the UI thread only. Every call may fail; a failure is a value
// (nullopt, false) or, for calls whose result nobody reads, simply dropped.
// The window procedure is re-entered from inside some calls (SetWindowPos and
// ShowWindow send WM_MOVE, WM_SIZE and WM_NCCALCSIZE at once), so no caller
// holds a lock across a call into this port.

#include "render/shared_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ls {

// Screen or client rectangles, as Win32 writes them (right and bottom outside).
using Rect = ClientRect;
inline std::int32_t width_of(const Rect& r) { return r.right - r.left; }
inline std::int32_t height_of(const Rect& r) { return r.bottom - r.top; }

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Size&) const = default;
};

// The 44-byte WINDOWPLACEMENT, field for field.
struct WindowPlacement {
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t show_cmd = 0;
    Point min_position;
    Point max_position;
    Rect normal_position;
    bool operator==(const WindowPlacement&) const = default;
};
static_assert(sizeof(WindowPlacement) == 44);

// An HMONITOR; never zero.
using MonitorHandle = std::uintptr_t;

// What MonitorFrom* answers when nothing is under the rectangle, point or window.
enum class MonitorFallback : std::uint8_t { Null, Primary, Nearest };

struct MonitorInfo {
    Rect monitor;            // rcMonitor
    Rect work;               // rcWork
    std::string device_name; // szDevice, UTF-8
    bool operator==(const MonitorInfo&) const = default;
};

// SetWindowPos flags, with their Win32 values.
namespace swp {
inline constexpr std::uint32_t NoSize = 0x0001;
inline constexpr std::uint32_t NoMove = 0x0002;
inline constexpr std::uint32_t NoZOrder = 0x0004;
inline constexpr std::uint32_t NoActivate = 0x0010;
inline constexpr std::uint32_t FrameChanged = 0x0020;
inline constexpr std::uint32_t ShowWindow = 0x0040;
} // namespace swp

// SetWindowPos's insert-after window: none (NULL), HWND_TOP, HWND_TOPMOST, HWND_NOTOPMOST.
enum class ZOrder : std::uint8_t { None, Top, TopMost, NoTopMost };

// The two styles the window ever has: WS_OVERLAPPEDWINDOW | WS_VISIBLE (framed
// or frameless alike) and WS_POPUP | WS_VISIBLE (full screen).
enum class WindowStyle : std::uint8_t { Overlapped, Popup };

// ShowWindow commands used: SW_HIDE, SW_SHOW, SW_SHOWMAXIMIZED, SW_RESTORE.
enum class ShowCommand : std::uint8_t { Hide, Show, ShowMaximized, Restore };

// GetSystemMetricsForDpi indices used.
enum class Metric : std::uint8_t { CxFrame, CyFrame, CxPaddedBorder, CxIcon, CxSmIcon };

// WM_SIZE's wParam kinds (SIZE_RESTORED, SIZE_MINIMIZED, SIZE_MAXIMIZED).
enum class SizeKind : std::uint8_t { Restored = 0, Minimized = 1, Maximized = 2, Other = 3 };

class Desktop {
public:
    virtual ~Desktop() = default;

    // --- The window.
    virtual std::optional<Rect> window_rect() = 0;                          // GetWindowRect, screen
    virtual std::optional<Rect> client_rect() = 0;                          // GetClientRect, (0, 0) at top left
    virtual std::optional<Point> client_to_screen(Point client) = 0;        // ClientToScreen
    virtual std::optional<WindowPlacement> window_placement() = 0;          // GetWindowPlacement (length 44)
    virtual bool set_window_placement(const WindowPlacement& placement) = 0; // SetWindowPlacement
    // SetWindowPos(window, insert_after, rect.left, rect.top, width, height, flags).
    virtual bool set_window_pos(ZOrder insert_after, const Rect& rect, std::uint32_t flags) = 0;
    virtual void set_style(WindowStyle style) = 0;                          // SetWindowLongPtrW(GWL_STYLE)
    virtual bool is_zoomed() = 0;                                           // IsZoomed
    virtual void show(ShowCommand command) = 0;                             // ShowWindow
    virtual void set_title(const std::string& title) = 0;                   // SetWindowTextW, UTF-8 in
    virtual std::uint32_t window_dpi() = 0;                                 // GetDpiForWindow, 0 on failure
    virtual void reload_icons(std::uint32_t dpi) = 0; // icon resource 1 at SM_CXICON and SM_CXSMICON for dpi
    virtual void validate_paint() = 0;                // BeginPaint + EndPaint, nothing drawn
    virtual void post_close() = 0;                    // PostMessageW(WM_CLOSE)
    virtual void destroy_window() = 0;                // DestroyWindow
    virtual void post_quit() = 0;                     // PostQuitMessage(0)

    // --- Metrics at a DPI.
    virtual std::int32_t metric(Metric metric, std::uint32_t dpi) = 0;
    // AdjustWindowRectExForDpi(client, WS_OVERLAPPEDWINDOW, no menu, 0, dpi).
    virtual std::optional<Rect> frame_around(const Rect& client, std::uint32_t dpi) = 0;

    // --- Monitors.
    virtual std::optional<MonitorHandle> monitor_from_rect(const Rect& rect, MonitorFallback fallback) = 0;
    virtual std::optional<MonitorHandle> monitor_from_point(Point point, MonitorFallback fallback) = 0;
    virtual std::optional<MonitorHandle> monitor_from_window(MonitorFallback fallback) = 0;
    virtual std::optional<MonitorInfo> monitor_info(MonitorHandle monitor) = 0; // GetMonitorInfoW
    // dmDisplayFrequency of EnumDisplaySettingsW(device, ENUM_CURRENT_SETTINGS).
    virtual std::optional<std::uint32_t> display_frequency(const std::string& device_name) = 0;

    // --- The cursor.
    virtual std::optional<Point> cursor_pos() = 0; // GetCursorPos
    virtual void set_cursor_pos(Point point) = 0;  // SetCursorPos
    // SetCursor(LoadCursorW(NULL, IDC_ARROW)) when visible, SetCursor(NULL) when not.
    virtual void set_cursor_visible(bool visible) = 0;
};

} // namespace ls

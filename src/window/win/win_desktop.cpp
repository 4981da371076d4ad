/*
 * Implements the desktop port for one window handle by direct Win32 calls, converting between the
 * port's own types and the Win32 structures. Queries report a failed call as an empty optional,
 * while most commands drop the result. Nothing is cached, so each query reflects the window at
 * that moment. Some calls send messages to the window procedure before they return, so its
 * handlers can run in the middle of a method here.
 */
#include "window/win/win_desktop.h"

static_assert(sizeof(WINDOWPLACEMENT) == 44);
// set_window_pos hands its flags to Windows untranslated, so the port's values must equal the SWP_
// ones bit for bit.
static_assert(SWP_NOSIZE == ls::swp::NoSize && SWP_NOMOVE == ls::swp::NoMove && SWP_NOZORDER == ls::swp::NoZOrder &&
              SWP_NOACTIVATE == ls::swp::NoActivate && SWP_FRAMECHANGED == ls::swp::FrameChanged &&
              SWP_SHOWWINDOW == ls::swp::ShowWindow);

namespace ls::win {

RECT to_rect(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
Rect from_rect(const RECT& r) {
    return Rect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
                static_cast<std::int32_t>(r.bottom)};
}

namespace {

DWORD fallback_flag(MonitorFallback fallback) {
    switch (fallback) {
    case MonitorFallback::Null: return MONITOR_DEFAULTTONULL;
    case MonitorFallback::Primary: return MONITOR_DEFAULTTOPRIMARY;
    case MonitorFallback::Nearest: return MONITOR_DEFAULTTONEAREST;
    }
    // Reached only by a value outside the enumeration; it then behaves like Null.
    return MONITOR_DEFAULTTONULL;
}

std::optional<MonitorHandle> handle_of(HMONITOR monitor) {
    if (monitor == nullptr) return std::nullopt;
    return reinterpret_cast<MonitorHandle>(monitor);
}

HWND insert_after_window(ZOrder order) {
    switch (order) {
    // HWND_TOP is itself a null handle, so None and Top give the same result. A caller that wants
    // the stacking order kept must pass NoZOrder.
    case ZOrder::None: return nullptr;
    case ZOrder::Top: return HWND_TOP;
    case ZOrder::TopMost: return HWND_TOPMOST;
    case ZOrder::NoTopMost: return HWND_NOTOPMOST;
    }
    return nullptr;
}

} // namespace

std::optional<Rect> WinDesktop::window_rect() {
    RECT r{};
    if (GetWindowRect(window_, &r) == FALSE) return std::nullopt;
    return from_rect(r);
}

std::optional<Rect> WinDesktop::client_rect() {
    RECT r{};
    if (GetClientRect(window_, &r) == FALSE) return std::nullopt;
    return from_rect(r);
}

std::optional<Point> WinDesktop::client_to_screen(Point client) {
    POINT p{client.x, client.y};
    if (ClientToScreen(window_, &p) == FALSE) return std::nullopt;
    return Point{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

std::optional<WindowPlacement> WinDesktop::window_placement() {
    WINDOWPLACEMENT wp{};
    // Windows checks the length field, so it must be set before the call, here and in
    // set_window_placement.
    wp.length = sizeof(wp);
    if (GetWindowPlacement(window_, &wp) == FALSE) return std::nullopt;
    WindowPlacement placement;
    placement.flags = wp.flags;
    placement.show_cmd = wp.showCmd;
    placement.min_position = Point{static_cast<std::int32_t>(wp.ptMinPosition.x), static_cast<std::int32_t>(wp.ptMinPosition.y)};
    placement.max_position = Point{static_cast<std::int32_t>(wp.ptMaxPosition.x), static_cast<std::int32_t>(wp.ptMaxPosition.y)};
    // For an ordinary top-level window this rectangle is in workspace coordinates, which leave out
    // a taskbar at the top or left. It should go back through set_window_placement, not be mixed
    // with window_rect values.
    placement.normal_position = from_rect(wp.rcNormalPosition);
    return placement;
}

bool WinDesktop::set_window_placement(const WindowPlacement& placement) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    wp.flags = placement.flags;
    wp.showCmd = placement.show_cmd;
    wp.ptMinPosition = POINT{placement.min_position.x, placement.min_position.y};
    wp.ptMaxPosition = POINT{placement.max_position.x, placement.max_position.y};
    wp.rcNormalPosition = to_rect(placement.normal_position);
    return SetWindowPlacement(window_, &wp) != FALSE;
}

bool WinDesktop::set_window_pos(ZOrder insert_after, const Rect& rect, std::uint32_t flags) {
    // SetWindowPos takes a size, not a right and bottom edge: left 100 and right 900 become x 100
    // and width 800.
    return SetWindowPos(window_, insert_after_window(insert_after), rect.left, rect.top, width_of(rect), height_of(rect),
                        flags) != FALSE;
}

void WinDesktop::set_style(WindowStyle style) {
    // The whole style word is replaced, so WS_VISIBLE has to be included or the window would lose
    // its visible state. The new frame takes effect only after a set_window_pos with FrameChanged.
    const LONG_PTR bits = style == WindowStyle::Popup ? (WS_POPUP | WS_VISIBLE) : (WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetWindowLongPtrW(window_, GWL_STYLE, bits);
}

bool WinDesktop::is_zoomed() { return IsZoomed(window_) != FALSE; }

void WinDesktop::show(ShowCommand command) {
    int code = SW_SHOW;
    switch (command) {
    case ShowCommand::Hide: code = SW_HIDE; break;
    case ShowCommand::Show: code = SW_SHOW; break;
    case ShowCommand::ShowMaximized: code = SW_SHOWMAXIMIZED; break;
    case ShowCommand::Restore: code = SW_RESTORE; break;
    }
    ShowWindow(window_, code);
}

void WinDesktop::set_title(const std::string& title) { SetWindowTextW(window_, widen(title).c_str()); }

std::uint32_t WinDesktop::window_dpi() { return GetDpiForWindow(window_); }

void WinDesktop::reload_icons(std::uint32_t dpi) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Both sizes follow the DPI: at 144 the big icon is 48 pixels wide and the small one 24,
    // against 32 and 16 at 96.
    const std::pair<int, WPARAM> kinds[] = {{SM_CXICON, ICON_BIG}, {SM_CXSMICON, ICON_SMALL}};
    for (const auto& [metric_index, kind] : kinds) {
        const int size = GetSystemMetricsForDpi(metric_index, dpi);
        HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
        // When loading fails, the window keeps the icon it already has for this kind.
        if (icon == nullptr) continue;
        const LRESULT previous = SendMessageW(window_, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
        // WM_SETICON returns the icon it replaces, or 0 the first time. The icons are loaded
        // without LR_SHARED, so they must be destroyed here or every DPI change would leak two.
        // SendMessageW has returned by now, so the window has already switched to the new one.
        if (previous != 0) DestroyIcon(reinterpret_cast<HICON>(previous));
    }
}

void WinDesktop::validate_paint() {
    PAINTSTRUCT paint{};
    // BeginPaint marks the dirty area as valid. Without it Windows would keep sending WM_PAINT, as
    // the window procedure does not pass that message on.
    if (BeginPaint(window_, &paint) != nullptr) EndPaint(window_, &paint);
}

// The close request is queued and reaches on_close later, whereas destroy_window sends WM_DESTROY
// before it returns.
void WinDesktop::post_close() { PostMessageW(window_, WM_CLOSE, 0, 0); }
void WinDesktop::destroy_window() { DestroyWindow(window_); }
void WinDesktop::post_quit() { PostQuitMessage(0); }

std::int32_t WinDesktop::metric(Metric which, std::uint32_t dpi) {
    int index = SM_CXFRAME;
    switch (which) {
    case Metric::CxFrame: index = SM_CXFRAME; break;
    case Metric::CyFrame: index = SM_CYFRAME; break;
    case Metric::CxPaddedBorder: index = SM_CXPADDEDBORDER; break;
    case Metric::CxIcon: index = SM_CXICON; break;
    case Metric::CxSmIcon: index = SM_CXSMICON; break;
    }
    return GetSystemMetricsForDpi(index, dpi);
}

std::optional<Rect> WinDesktop::frame_around(const Rect& client, std::uint32_t dpi) {
    RECT r = to_rect(client);
    // Computes for the framed style without a menu, whatever style the window has now. With
    // borders of 8 and a top of 31, a client area of 0 0 1280 720 gives -8 -31 1288 728.
    if (AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi) == FALSE) return std::nullopt;
    return from_rect(r);
}

std::optional<MonitorHandle> WinDesktop::monitor_from_rect(const Rect& rect, MonitorFallback fallback) {
    const RECT r = to_rect(rect);
    return handle_of(MonitorFromRect(&r, fallback_flag(fallback)));
}

std::optional<MonitorHandle> WinDesktop::monitor_from_point(Point point, MonitorFallback fallback) {
    return handle_of(MonitorFromPoint(POINT{point.x, point.y}, fallback_flag(fallback)));
}

std::optional<MonitorHandle> WinDesktop::monitor_from_window(MonitorFallback fallback) {
    return handle_of(MonitorFromWindow(window_, fallback_flag(fallback)));
}

std::optional<MonitorInfo> WinDesktop::monitor_info(MonitorHandle monitor) {
    MONITORINFOEXW info{};
    static_assert(sizeof(info) == 104);
    // The size tells Windows this is the extended structure; only then is szDevice filled, the
    // name display_frequency expects.
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &info) == FALSE) return std::nullopt;
    return MonitorInfo{from_rect(info.rcMonitor), from_rect(info.rcWork), narrow(info.szDevice)};
}

std::optional<std::uint32_t> WinDesktop::display_frequency(const std::string& device_name) {
    DEVMODEW mode{};
    static_assert(sizeof(mode) == 220);
    mode.dmSize = sizeof(mode);
    if (EnumDisplaySettingsW(widen(device_name).c_str(), ENUM_CURRENT_SETTINGS, &mode) == FALSE) return std::nullopt;
    // Windows may report 0 or 1 for the hardware's default rate; that is passed on unchanged, so
    // callers must not take it for a real frequency.
    return mode.dmDisplayFrequency;
}

std::optional<Point> WinDesktop::cursor_pos() {
    POINT p{};
    if (GetCursorPos(&p) == FALSE) return std::nullopt;
    return Point{static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)};
}

void WinDesktop::set_cursor_pos(Point point) { SetCursorPos(point.x, point.y); }

// A null cursor hides the pointer only until the next SetCursor, so on_set_cursor must keep
// answering WM_SETCURSOR for it to stay hidden.
void WinDesktop::set_cursor_visible(bool visible) { SetCursor(visible ? LoadCursorW(nullptr, IDC_ARROW) : nullptr); }

} // namespace ls::win

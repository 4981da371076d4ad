/*
 * Registers and creates the main window and turns its Win32 messages into calls on a MainWindow.
 * The link between the two is a pointer in the window's user data: window_procedure reads it for
 * every message and, while it is null, leaves everything to DefWindowProcW. The class has to be
 * registered before the window is created, and the handlers are attached after that, so messages
 * sent during creation get default handling. Handlers that return a bool or an optional decide
 * whether Windows' own handling still follows.
 */
#include "window/win/main_window_win.h"

#include "window/win/win_desktop.h"
#include "window/window_messages.h"

#include <dwmapi.h>

namespace ls::win {
namespace {

// Older headers lack it; Windows 10 20H1 and later know the attribute by this number.
constexpr DWORD dark_mode_attribute = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE

MainWindow* handlers_of(HWND window) { return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

std::int16_t signed_low(LPARAM value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)); }
// Screen coordinates and wheel steps are signed 16-bit halves. The cast keeps a monitor left of or
// above the primary one working: 0xFF38 becomes -200, not 65336.
std::int16_t signed_high(std::uintptr_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 16) & 0xFFFF));
}
HitTest hit_of(std::uintptr_t value) { return static_cast<HitTest>(static_cast<std::uint32_t>(value & 0xFFFF)); }

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    MainWindow* handlers = handlers_of(window);
    if (handlers == nullptr) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    MainWindow& w = *handlers;
    switch (message) {
    case WM_DESTROY: w.on_destroy(); return 0;
    // The cast relies on SizeKind numbering its first values as Windows does, 0 to SIZE_MAXIMIZED
    // (2); larger values, such as 3 and 4, become Other.
    case WM_SIZE: w.on_size(wparam <= SIZE_MAXIMIZED ? static_cast<SizeKind>(wparam) : SizeKind::Other); return 0;
    case WM_MOVE: w.on_move(); return 0;
    case WM_PAINT: w.on_paint(); return 0;
    case WM_CLOSE: w.on_close(); return 0;
    // Claims the background is erased, so Windows does not fill it with the class's black brush
    // before painting.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
        // Returning 1 stops DefWindowProcW from putting the class arrow back, which would undo a
        // cursor the handler has hidden.
        if (w.on_set_cursor(hit_of(static_cast<std::uintptr_t>(lparam)))) return 1;
        break;
    case WM_GETMINMAXINFO: {
        const Size size = w.min_track_size();
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // Only the minimum size is replaced; the other limits keep the values Windows filled in.
        info->ptMinTrackSize = POINT{size.width, size.height};
        return 0;
    }
    case WM_DISPLAYCHANGE: w.on_display_change(); return 0;
    case WM_DPICHANGED:
        w.on_dpi_changed(static_cast<std::uint32_t>(wparam & 0xFFFF), from_rect(*reinterpret_cast<RECT*>(lparam)));
        return 0;
    case WM_SIZING: {
        auto* rect = reinterpret_cast<RECT*>(lparam);
        Rect proposed = from_rect(*rect);
        w.on_sizing(static_cast<SizingEdge>(wparam), proposed);
        *rect = to_rect(proposed);
        return TRUE;
    }
    case WM_NCCALCSIZE:
        // On entry rgrc[0] is the proposed window rectangle, on return the client area. Returning
        // 0 with the handler's rectangle is what removes the standard frame; otherwise
        // DefWindowProcW works out the usual one.
        if (wparam == TRUE) {
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
            Rect proposed = from_rect(params->rgrc[0]);
            if (w.on_nc_calc_size(proposed)) {
                params->rgrc[0] = to_rect(proposed);
                return 0;
            }
        }
        break;
    case WM_NCHITTEST:
        if (const auto hit = w.on_nc_hit_test(Point{signed_low(lparam), signed_high(static_cast<std::uintptr_t>(lparam))})) {
            return static_cast<LRESULT>(*hit);
        }
        break;
    case WM_NCLBUTTONDBLCLK:
        if (w.on_nc_double_click()) return 0;
        break;
    case WM_NCRBUTTONDOWN:
        if (w.on_nc_right_button_down(hit_of(wparam))) return 0;
        break;
    case WM_NCRBUTTONUP:
        if (w.on_nc_right_button_up(hit_of(wparam))) return 0;
        break;
    // Breaks rather than returns, so the default non-client handling still sees the mouse move.
    case WM_NCMOUSEMOVE: w.on_nc_mouse_move(); break;
    case WM_MOUSEMOVE: w.on_mouse_move(); return 0;
    case WM_LBUTTONDBLCLK: w.on_double_click(); return 0;
    // DefWindowProcW would turn WM_RBUTTONUP into WM_CONTEXTMENU. Returning 0 here keeps one right
    // click from opening the menu twice, while the keyboard's menu request still arrives as
    // WM_CONTEXTMENU.
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: w.on_context_menu(); return 0;
    case WM_MOUSEWHEEL: w.on_wheel(signed_high(wparam)); return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // Keys the handler declines go on to DefWindowProcW, which system combinations such as
        // Alt+F4 depend on.
        if (w.on_key(key_from_virtual_key(static_cast<std::uint32_t>(wparam)), message == WM_SYSKEYDOWN)) return 0;
        break;
    case WM_TIMER: w.on_timer(); return 0;
    case WM_APP_RENDER_FINISHED: w.on_render_finished(); return 0;
    case WM_APP_SCREENSHOT_RESULT: w.on_screenshot_result(wparam); return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

bool register_main_window_class(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Without CS_DBLCLKS the window would never receive WM_LBUTTONDBLCLK.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = main_window_class;
    return RegisterClassExW(&wc) != 0;
}

HWND create_main_window(HINSTANCE instance) {
    return CreateWindowExW(0, main_window_class, L"Lumastrand", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

void set_dark_title_bar(HWND window, bool dark) {
    // The attribute is read as a four-byte BOOL, so a C++ bool cannot be passed directly.
    const BOOL value = dark ? TRUE : FALSE;
    static_cast<void>(DwmSetWindowAttribute(window, dark_mode_attribute, &value, sizeof(value)));
}

void attach_main_window(HWND window, MainWindow* handlers) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handlers));
}

bool start_housekeeping_timer(HWND window) {
    return SetTimer(window, housekeeping_timer_id, housekeeping_interval_ms, nullptr) != 0;
}

void run_message_loop() {
    MSG msg{};
    // GetMessageW gives 0 for WM_QUIT and -1 on an error; comparing with > 0 ends the loop on
    // both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace ls::win

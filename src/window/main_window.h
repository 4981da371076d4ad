#pragma once
// The main window's procedure in the program's terms: one handler per message
// the window acts on, the keyboard table, the 250 ms housekeeping tick and the
// close sequence. The Windows adapter (window/win) decodes each message and
// calls the handler; a handler that answers false (or nothing) leaves the
// message to DefWindowProcW.
//
// UI thread only. The handlers take the locks of SharedState, CaptureShared
// and SoundShared one at a time and never across a desktop call. They may be
// re-entered: desktop calls send WM_MOVE, WM_SIZE and WM_NCCALCSIZE at once.

#include "base/clock.h"
#include "settings/settings_model.h"
#include "window/desktop.h"
#include "window/window_context.h"
#include "window/window_modes.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace ls {

// The keys the window acts on; everything else is Other.
enum class Key : std::uint8_t { Enter, F11, Escape, Up, Down, B, F, I, M, S, T, Other };
// From a Win32 virtual-key code (VK_RETURN, VK_F11, VK_ESCAPE, VK_UP, VK_DOWN, 'B' …).
Key key_from_virtual_key(std::uint32_t virtual_key);

// What the window procedure reaches besides the desktop.
struct WindowHooks {
    std::function<TimePoint()> clock = [] { return now(); };
    // Writes the settings file; false when it could not be written (a due
    // save is then tried again at the next tick). Having no settings file to
    // write is not a failure.
    std::function<bool(const Settings&)> save;
    // The context menu (shown modally, command carried out before it returns).
    std::function<void()> open_context_menu;
};

class MainWindow {
public:
    // Both outlive the window procedure's use of them.
    MainWindow(WindowContext& context, Desktop& desktop, WindowHooks hooks);

    // WM_DESTROY.
    void on_destroy();
    // WM_SIZE.
    void on_size(SizeKind kind);
    // WM_MOVE.
    void on_move();
    // WM_PAINT: validates and wakes the render thread; nothing is drawn here.
    void on_paint();
    // WM_CLOSE: the close sequence. The window stays until the render thread
    // has finished.
    void on_close();
    // WM_SETCURSOR: true when the cursor was hidden (result 1), false for DefWindowProcW.
    bool on_set_cursor(HitTest area);
    // WM_GETMINMAXINFO: the smallest window, 240 × 135 at 96 DPI.
    Size min_track_size();
    // WM_DISPLAYCHANGE.
    void on_display_change();
    // WM_DPICHANGED: the new DPI and the suggested window rectangle.
    void on_dpi_changed(std::uint32_t dpi, const Rect& suggested);
    // WM_SIZING: the proposed window rectangle, changed in place.
    void on_sizing(SizingEdge edge, Rect& proposed);
    // WM_NCCALCSIZE with wParam TRUE: true (result 0) when handled here.
    bool on_nc_calc_size(Rect& proposed);
    // WM_NCHITTEST: the answer while frameless, nothing for DefWindowProcW.
    std::optional<HitTest> on_nc_hit_test(Point screen);
    // WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP: true (result 0) when handled.
    bool on_nc_double_click();
    bool on_nc_right_button_down(HitTest area);
    bool on_nc_right_button_up(HitTest area);
    // WM_NCMOUSEMOVE (DefWindowProcW follows) and WM_MOUSEMOVE.
    void on_nc_mouse_move();
    void on_mouse_move();
    // WM_LBUTTONDBLCLK.
    void on_double_click();
    // WM_RBUTTONUP, WM_CONTEXTMENU.
    void on_context_menu();
    // WM_MOUSEWHEEL with the signed wheel delta.
    void on_wheel(std::int16_t delta);
    // WM_KEYDOWN (system false) and WM_SYSKEYDOWN (system true): true when handled.
    bool on_key(Key key, bool system);
    // WM_TIMER: the housekeeping tick.
    void on_timer();
    // WM_APP_RENDER_FINISHED.
    void on_render_finished();
    // WM_APP_SCREENSHOT_RESULT.
    void on_screenshot_result(std::uintptr_t result);

    WindowContext& context() { return context_; }

private:
    TimePoint time() const { return hooks_.clock(); }
    bool save_settings();
    void toggle_fullscreen();

    WindowContext& context_;
    Desktop& desktop_;
    WindowHooks hooks_;
};

// How long the mouse must rest before the cursor hides in full screen.
inline constexpr Duration cursor_hide_delay = std::chrono::seconds(2);
// The first-start hint keeps the render thread drawing this long after it ends (its fade).
inline constexpr Duration hint_fade = std::chrono::milliseconds(600);

} // namespace ls

/*
 * Binds the Desktop interface to one window handle, so code such as the window modes reaches Win32
 * through virtual calls and needs no Win32 types. Most queries return optionals, which lets a
 * caller tell a failed call from a genuine rectangle or point of zeros.
 */
#pragma once
// The desktop port on Win32, for one window. Thread: the UI thread that owns
// the window. Failures come back as the port says (nullopt, false, 0) with
// the system error dropped.

#include "base/win/win32.h"
#include "window/desktop.h"

namespace ls::win {

class WinDesktop final : public Desktop {
public:
    explicit WinDesktop(HWND window) : window_(window) {}

    std::optional<Rect> window_rect() override;
    std::optional<Rect> client_rect() override;
    std::optional<Point> client_to_screen(Point client) override;
    std::optional<WindowPlacement> window_placement() override;
    bool set_window_placement(const WindowPlacement& placement) override;
    // The rectangle is given by its edges, not as position and size. The window modes pass an
    // empty one with NoMove and NoSize when only the order or the frame is to change.
    bool set_window_pos(ZOrder insert_after, const Rect& rect, std::uint32_t flags) override;
    void set_style(WindowStyle style) override;
    bool is_zoomed() override;
    void show(ShowCommand command) override;
    void set_title(const std::string& title) override;
    std::uint32_t window_dpi() override;
    void reload_icons(std::uint32_t dpi) override;
    void validate_paint() override;
    void post_close() override;
    void destroy_window() override;
    void post_quit() override;
    std::int32_t metric(Metric metric, std::uint32_t dpi) override;
    std::optional<Rect> frame_around(const Rect& client, std::uint32_t dpi) override;
    std::optional<MonitorHandle> monitor_from_rect(const Rect& rect, MonitorFallback fallback) override;
    std::optional<MonitorHandle> monitor_from_point(Point point, MonitorFallback fallback) override;
    std::optional<MonitorHandle> monitor_from_window(MonitorFallback fallback) override;
    std::optional<MonitorInfo> monitor_info(MonitorHandle monitor) override;
    std::optional<std::uint32_t> display_frequency(const std::string& device_name) override;
    std::optional<Point> cursor_pos() override;
    void set_cursor_pos(Point point) override;
    void set_cursor_visible(bool visible) override;

    HWND window() const { return window_; }

private:
    // A plain copy of the handle: no destructor is declared here, so dropping this object leaves
    // the window alone.
    HWND window_;
};

RECT to_rect(const Rect& r);
Rect from_rect(const RECT& r);

} // namespace ls::win

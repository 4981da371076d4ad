#pragma once
// An in-memory desktop behind the desktop port: monitors with work areas, DPI,
// device names and refresh rates, one window with a frame of given sizes that
// can be framed, frameless (through the window procedure's non-client answer),
// maximised, hidden or a full-screen pop-up, a cursor, and a record of every
// call that changes something. Like Windows, it calls back into the window
// procedure at once when the window moves or changes size (WM_NCCALCSIZE,
// WM_MOVE, WM_SIZE).
//
// Single-threaded, like the UI thread it stands in for. Fault knobs are plain
// fields.

#include "window/desktop.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ls {

struct SimMonitor {
    Rect monitor;
    Rect work;
    std::uint32_t dpi = 96;
    std::string device_name;
    std::optional<std::uint32_t> frequency = 60; // none: EnumDisplaySettingsW fails
    bool attached = true;
};

// The frame of a framed window at 96 DPI; scaled with the window's DPI.
struct SimFrame {
    std::int32_t left = 8;
    std::int32_t top = 31;
    std::int32_t right = 8;
    std::int32_t bottom = 8;
};

// The messages Windows sends back while a desktop call runs.
class SimWindowEvents {
public:
    virtual ~SimWindowEvents() = default;
    // WM_NCCALCSIZE (wParam TRUE): true when the window procedure answered itself.
    virtual bool calc_client(Rect& proposed) = 0;
    virtual void moved() = 0;              // WM_MOVE
    virtual void sized(SizeKind kind) = 0; // WM_SIZE
};

struct SimFaults {
    bool window_rect = false;
    bool client_rect = false;
    bool placement = false;    // GetWindowPlacement and SetWindowPlacement
    bool monitor_info = false;
    bool cursor_pos = false;
    bool frame_around = false; // AdjustWindowRectExForDpi
};

class SimDesktop final : public Desktop {
public:
    // The first attached monitor is the primary one.
    explicit SimDesktop(std::vector<SimMonitor> monitors);

    // --- Desktop.
    std::optional<Rect> window_rect() override;
    std::optional<Rect> client_rect() override;
    std::optional<Point> client_to_screen(Point client) override;
    std::optional<WindowPlacement> window_placement() override;
    bool set_window_placement(const WindowPlacement& placement) override;
    bool set_window_pos(ZOrder insert_after, const Rect& rect, std::uint32_t flags) override;
    void set_style(WindowStyle style) override;
    bool is_zoomed() override { return maximised_; }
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

    // --- The simulated world.
    std::vector<SimMonitor> monitors;
    SimFrame frame;
    SimFaults faults;
    SimWindowEvents* events = nullptr; // the window procedure, when wired
    Point cursor;
    bool cursor_visible = true;
    std::string title;
    bool visible = false;
    bool topmost = false;
    bool destroyed = false;
    bool quit_posted = false;
    bool close_posted = false;
    std::uint32_t icon_dpi = 0; // DPI of the last icon load
    WindowStyle style = WindowStyle::Overlapped;
    // Every call that changes something, in order ("SetWindowPos(TopMost, 0 0 0 0, NoMove|NoSize)").
    std::vector<std::string> calls;

    // Places the window without any message (a window as CreateWindowExW left it).
    void place(const Rect& window);
    const Rect& normal_rect() const { return normal_; }
    // The client area in screen coordinates, as the last frame calculation made it.
    Rect client_on_screen();
    // The frame sizes at a DPI.
    SimFrame frame_at(std::uint32_t dpi) const;

private:
    std::optional<std::size_t> monitor_index(MonitorHandle handle) const;
    std::optional<MonitorHandle> fallback_for(const Rect& rect, MonitorFallback fallback) const;
    // Moves and sizes the window, recomputes the client area and sends the
    // messages a change calls for.
    void change(const Rect& window, bool frame_changed);

    Rect window_;
    Rect normal_;
    bool maximised_ = false;
};

} // namespace ls

/*
 * Plays the desktop for one window in memory: monitors, window rectangle, style, visibility and
 * cursor are plain fields. set_window_pos, set_window_placement and show pass a new rectangle to
 * change, which stores it and tells the attached listener what moved or changed size. Such
 * requests are also written as text to calls, and the flags in faults make chosen queries fail.
 * DPI and frame widths are not stored with the window but derived from the monitor it mostly lies
 * on, so they can change when it moves.
 */
#include "window/sim/sim_desktop.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace ls {
namespace {

std::string text_of(const Rect& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

const char* text_of(ZOrder order) {
    switch (order) {
    case ZOrder::None: return "None";
    case ZOrder::Top: return "Top";
    case ZOrder::TopMost: return "TopMost";
    case ZOrder::NoTopMost: return "NoTopMost";
    }
    return "?";
}

// Names appear in table order, joined by a bar, as in NoSize|NoMove. Bits missing from the table
// are left out, and when no name remains the text is 0.
std::string flags_text(std::uint32_t flags) {
    static const std::pair<std::uint32_t, const char*> names[] = {
        {swp::NoSize, "NoSize"},         {swp::NoMove, "NoMove"},         {swp::NoZOrder, "NoZOrder"},
        {swp::NoActivate, "NoActivate"}, {swp::FrameChanged, "FrameChanged"}, {swp::ShowWindow, "ShowWindow"},
    };
    std::string text;
    for (const auto& [bit, name] : names) {
        if ((flags & bit) != 0) {
            if (!text.empty()) text += "|";
            text += name;
        }
    }
    return text.empty() ? "0" : text;
}

// Shared area of two rectangles, computed in 64 bits. Both sides must be positive before
// multiplying, since two negative ones would give a positive area for rectangles that lie apart.
std::int64_t overlap(const Rect& a, const Rect& b) {
    const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
    const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from the point to the nearest pixel inside the rectangle, 0 when it is inside.
// Right and bottom are exclusive, hence the + 1: with right at 1920, x = 1920 is one pixel away.
std::int64_t distance(const Rect& r, Point p) {
    const std::int64_t dx = p.x < r.left ? r.left - p.x : (p.x >= r.right ? p.x - r.right + 1 : 0);
    const std::int64_t dy = p.y < r.top ? r.top - p.y : (p.y >= r.bottom ? p.y - r.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

// Left and top belong to the rectangle, right and bottom do not, so a point on the edge between
// two adjoining monitors lies on one of them.
bool contains(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Scales a length given for 96 DPI and drops the fraction: 4 becomes 6 at 144. A DPI below 97,
// including 0, counts as 96.
std::int32_t scaled(std::int32_t value, std::uint32_t dpi) {
    return static_cast<std::int32_t>(std::int64_t{value} * (dpi < 97 ? 96 : dpi) / 96);
}

} // namespace

// Starts with an 800 by 500 window, set through place and so without notices.
SimDesktop::SimDesktop(std::vector<SimMonitor> all) : monitors(std::move(all)) {
    place(Rect{100, 100, 900, 600});
}

// A handle is the position plus 1, which leaves 0 for no monitor. A detached monitor keeps its
// place in the list, so the handles of the others stay the same while its own is refused.
std::optional<std::size_t> SimDesktop::monitor_index(MonitorHandle handle) const {
    if (handle == 0 || handle > monitors.size() || !monitors[handle - 1].attached) {
        return std::nullopt;
    }
    return handle - 1;
}

// Chooses a monitor when none was hit: nothing for Null, the first attached one for Primary,
// otherwise the one nearest to the centre of the rectangle. With no monitor attached the result is
// empty in each case.
std::optional<MonitorHandle> SimDesktop::fallback_for(const Rect& rect, MonitorFallback fallback) const {
    if (fallback == MonitorFallback::Null) {
        return std::nullopt;
    }
    std::optional<MonitorHandle> best;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    const Point centre{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (!monitors[i].attached) continue;
        if (fallback == MonitorFallback::Primary) return i + 1;
        const std::int64_t d = distance(monitors[i].monitor, centre);
        // The strict comparison gives a tie to the monitor that comes first in the list.
        if (d < best_distance) {
            best_distance = d;
            best = i + 1;
        }
    }
    return best;
}

// The largest overlap wins, and the earlier monitor on a tie. Touching edges have no area, so they
// leave the choice to the fallback.
std::optional<MonitorHandle> SimDesktop::monitor_from_rect(const Rect& rect, MonitorFallback fallback) {
    std::optional<MonitorHandle> best;
    std::int64_t best_area = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (!monitors[i].attached) continue;
        const std::int64_t area = overlap(monitors[i].monitor, rect);
        if (area > best_area) {
            best_area = area;
            best = i + 1;
        }
    }
    return best ? best : fallback_for(rect, fallback);
}

std::optional<MonitorHandle> SimDesktop::monitor_from_point(Point point, MonitorFallback fallback) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].attached && contains(monitors[i].monitor, point)) return i + 1;
    }
    // The rectangle of one pixel has the point itself as its centre, because 1 / 2 is 0 in whole
    // numbers.
    return fallback_for(Rect{point.x, point.y, point.x + 1, point.y + 1}, fallback);
}

std::optional<MonitorHandle> SimDesktop::monitor_from_window(MonitorFallback fallback) {
    return monitor_from_rect(window_, fallback);
}

std::optional<MonitorInfo> SimDesktop::monitor_info(MonitorHandle monitor) {
    const auto index = monitor_index(monitor);
    // A handle whose monitor has been detached fails the same way as the simulated fault.
    if (faults.monitor_info || !index) {
        return std::nullopt;
    }
    const SimMonitor& m = monitors[*index];
    return MonitorInfo{m.monitor, m.work, m.device_name};
}

std::optional<std::uint32_t> SimDesktop::display_frequency(const std::string& device_name) {
    for (const SimMonitor& m : monitors) {
        if (m.attached && m.device_name == device_name) return m.frequency;
    }
    return std::nullopt;
}

// The DPI of the monitor holding most of the window, or the nearest one when it is off all of
// them; 96 when none is attached.
std::uint32_t SimDesktop::window_dpi() {
    const auto monitor = monitor_from_window(MonitorFallback::Nearest);
    const auto index = monitor ? monitor_index(*monitor) : std::nullopt;
    return index ? monitors[*index].dpi : 96;
}

SimFrame SimDesktop::frame_at(std::uint32_t dpi) const {
    return SimFrame{scaled(frame.left, dpi), scaled(frame.top, dpi), scaled(frame.right, dpi),
                    scaled(frame.bottom, dpi)};
}

std::int32_t SimDesktop::metric(Metric which, std::uint32_t dpi) {
    switch (which) {
    case Metric::CxFrame:
    case Metric::CyFrame:
    case Metric::CxPaddedBorder: return scaled(4, dpi);
    case Metric::CxIcon: return scaled(32, dpi);
    case Metric::CxSmIcon: return scaled(16, dpi);
    }
    return 0;
}

// Adds the frame that client_on_screen takes off by default, for a DPI the caller names instead of
// the window's own.
std::optional<Rect> SimDesktop::frame_around(const Rect& client, std::uint32_t dpi) {
    if (faults.frame_around) {
        return std::nullopt;
    }
    const SimFrame f = frame_at(dpi);
    return Rect{client.left - f.left, client.top - f.top, client.right + f.right, client.bottom + f.bottom};
}

// The client area in screen coordinates: the whole window for a popup, otherwise what the listener
// makes of it, otherwise the window less the default frame. calc_client edits proposed in place,
// and its result counts only when it returns true.
Rect SimDesktop::client_on_screen() {
    if (style == WindowStyle::Popup) {
        return window_;
    }
    Rect proposed = window_;
    if (events != nullptr && events->calc_client(proposed)) {
        return proposed;
    }
    const SimFrame f = frame_at(window_dpi());
    return Rect{window_.left + f.left, window_.top + f.top, window_.right - f.right, window_.bottom - f.bottom};
}

// Sets the window directly, with no entry in calls and no notice to the listener.
void SimDesktop::place(const Rect& window) {
    window_ = window;
    normal_ = window;
}

// Stores the new rectangle and derives the notices from a comparison of before and after. Callers
// set maximised_ first, because it decides both whether normal_ follows and which size kind is
// sent.
void SimDesktop::change(const Rect& window, bool frame_changed) {
    const Rect before = window_;
    // Has to be taken before window_ is overwritten, as client_on_screen works from window_.
    const Rect client_before = client_on_screen();
    window_ = window;
    if (!maximised_) {
        normal_ = window_;
    }
    const Rect client_after = client_on_screen();
    if (events == nullptr) {
        return;
    }
    // The client origin is compared too, since it can shift while the window's corner stays where
    // it is.
    if (before.left != window_.left || before.top != window_.top || client_before.left != client_after.left ||
        client_before.top != client_after.top) {
        events->moved();
    }
    // A style set beforehand already counts in client_before, so by itself it shows no difference
    // in size here. frame_changed sends the notice regardless.
    if (width_of(client_before) != width_of(client_after) || height_of(client_before) != height_of(client_after) ||
        frame_changed) {
        events->sized(maximised_ ? SizeKind::Maximized : SizeKind::Restored);
    }
}

std::optional<Rect> SimDesktop::window_rect() {
    if (faults.window_rect) return std::nullopt;
    return window_;
}

std::optional<Rect> SimDesktop::client_rect() {
    if (faults.client_rect) return std::nullopt;
    const Rect c = client_on_screen();
    // Clamped at 0 because a window smaller than its frame would give negative sizes.
    return Rect{0, 0, std::max(0, width_of(c)), std::max(0, height_of(c))};
}

std::optional<Point> SimDesktop::client_to_screen(Point client) {
    const Rect c = client_on_screen();
    return Point{c.left + client.x, c.top + client.y};
}

std::optional<WindowPlacement> SimDesktop::window_placement() {
    if (faults.placement) return std::nullopt;
    WindowPlacement placement;
    placement.show_cmd = maximised_ ? 3 : 1; // SW_SHOWMAXIMIZED, SW_SHOWNORMAL
    placement.normal_position = normal_;
    return placement;
}

bool SimDesktop::set_window_placement(const WindowPlacement& placement) {
    calls.push_back("SetWindowPlacement(" + std::to_string(placement.show_cmd) + ", " +
                    text_of(placement.normal_position) + ")");
    // The call is logged before the fault is tested, so a failed attempt appears in calls as well.
    if (faults.placement) return false;
    normal_ = placement.normal_position;
    if (placement.show_cmd == 3) {
        visible = true;
        show(ShowCommand::ShowMaximized);
        return true;
    }
    if (placement.show_cmd == 0) {
        visible = false;
    } else {
        visible = true;
    }
    // Cleared before change, so that the notice says Restored and normal_ follows the window
    // again.
    maximised_ = false;
    change(normal_, false);
    return true;
}

bool SimDesktop::set_window_pos(ZOrder insert_after, const Rect& rect, std::uint32_t flags) {
    calls.push_back(std::string("SetWindowPos(") + text_of(insert_after) + ", " + text_of(rect) + ", " +
                    flags_text(flags) + ")");
    if ((flags & swp::NoZOrder) == 0) {
        if (insert_after == ZOrder::TopMost) topmost = true;
        if (insert_after == ZOrder::NoTopMost) topmost = false;
    }
    if ((flags & swp::ShowWindow) != 0) visible = true;
    Rect next = window_;
    if ((flags & swp::NoMove) == 0) {
        // Right and bottom are computed while left and top are still the old ones, which the width
        // and height depend on. Moving 100 100 900 600 to left 0 gives right = 0 + 800; with left
        // set first it would stay at 900.
        next.right = rect.left + width_of(next);
        next.bottom = rect.top + height_of(next);
        next.left = rect.left;
        next.top = rect.top;
    }
    if ((flags & swp::NoSize) == 0) {
        // Runs after the move, so the new size is measured from the new corner. Only the width and
        // height of rect matter here.
        next.right = next.left + width_of(rect);
        next.bottom = next.top + height_of(rect);
    }
    change(next, (flags & swp::FrameChanged) != 0);
    return true;
}

// Changes no rectangle and sends no notice; a listener hears of it through a later set_window_pos
// with FrameChanged.
void SimDesktop::set_style(WindowStyle next) {
    calls.push_back(next == WindowStyle::Popup ? "SetStyle(Popup)" : "SetStyle(Overlapped)");
    style = next;
}

void SimDesktop::show(ShowCommand command) {
    switch (command) {
    case ShowCommand::Hide:
        calls.push_back("ShowWindow(Hide)");
        visible = false;
        return;
    case ShowCommand::Show:
        calls.push_back("ShowWindow(Show)");
        visible = true;
        return;
    case ShowCommand::ShowMaximized: {
        calls.push_back("ShowWindow(ShowMaximized)");
        visible = true;
        // A second maximise must stop here, or normal_ would be overwritten with the maximised
        // rectangle.
        if (maximised_) return;
        normal_ = window_;
        maximised_ = true;
        const auto monitor = monitor_from_window(MonitorFallback::Nearest);
        const auto index = monitor ? monitor_index(*monitor) : std::nullopt;
        // With no monitor attached the window counts as maximised but keeps its rectangle, and no
        // notice is sent.
        if (!index) return;
        const std::uint32_t dpi = monitors[*index].dpi;
        // The window reaches past the work area by its frame on each side. At 96 DPI that is 4 + 4
        // = 8, so a work area of 0 0 1920 1040 gives -8 -8 1928 1048.
        const std::int32_t inset = metric(Metric::CxFrame, dpi) + metric(Metric::CxPaddedBorder, dpi);
        const Rect& w = monitors[*index].work;
        change(Rect{w.left - inset, w.top - inset, w.right + inset, w.bottom + inset}, false);
        return;
    }
    case ShowCommand::Restore:
        calls.push_back("ShowWindow(Restore)");
        visible = true;
        if (!maximised_) return;
        // Cleared first, so change reports Restored while going back to the rectangle saved when
        // maximising.
        maximised_ = false;
        change(normal_, false);
        return;
    }
}

void SimDesktop::set_title(const std::string& text) {
    calls.push_back("SetWindowText(" + text + ")");
    title = text;
}

void SimDesktop::reload_icons(std::uint32_t dpi) {
    calls.push_back("Icons(" + std::to_string(dpi) + ")");
    icon_dpi = dpi;
}

void SimDesktop::validate_paint() {}

// Just records the request; the listener is not called, and destroy_window and post_quit work the
// same way.
void SimDesktop::post_close() {
    calls.push_back("PostMessage(WM_CLOSE)");
    close_posted = true;
}

void SimDesktop::destroy_window() {
    calls.push_back("DestroyWindow");
    destroyed = true;
}

void SimDesktop::post_quit() {
    calls.push_back("PostQuitMessage");
    quit_posted = true;
}

std::optional<Point> SimDesktop::cursor_pos() {
    if (faults.cursor_pos) return std::nullopt;
    return cursor;
}

void SimDesktop::set_cursor_pos(Point point) {
    calls.push_back("SetCursorPos(" + std::to_string(point.x) + " " + std::to_string(point.y) + ")");
    cursor = point;
}

void SimDesktop::set_cursor_visible(bool shown) {
    calls.push_back(shown ? "SetCursor(Arrow)" : "SetCursor(None)");
    cursor_visible = shown;
}

} // namespace ls

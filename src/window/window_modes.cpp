/*
 * Computes window rectangles, hit zones and aspects as plain arithmetic, then applies them to the
 * window through the desktop port. Two values steer most operations: the full-screen flag in
 * SharedState and the borderless setting, which together decide whether the window has a frame.
 * Operations that change the mode update these values before asking for a frame recalculation,
 * because the window procedure reads them while that call runs. Lasting changes are marked dirty,
 * and a new client size is published for the renderer.
 */
#include "window/window_modes.h"

#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ls {

std::uint32_t effective_dpi(std::uint32_t dpi) { return SharedState::floor_dpi(dpi); }

std::int32_t round_pixels(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value); // halves away from zero
    // Converting a double outside the 32-bit range to an integer is undefined, so both ends,
    // infinities included, are dealt with before the cast.
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

Size default_client_size(std::int32_t work_width, std::int32_t work_height, std::uint32_t dpi) {
    const std::int64_t d = effective_dpi(dpi);
    const std::int64_t ww = work_width;
    const std::int64_t wh = work_height;
    // The width is 70 % of the work area, at most 1280 pixels scaled by DPI; if the 16:9 height
    // then exceeds 70 % of the work height, the height leads instead. A 1920 × 1040 area at 96 DPI
    // gives 1280 × 720. A 1366 × 728 area starts with 956 × 537, over the limit of 509, and ends
    // at 904 × 509. The 64-bit operands keep the products from overflowing.
    std::int64_t width = std::min(ww * 7 / 10, 1280 * d / 96);
    std::int64_t height = width * 9 / 16;
    if (height > wh * 7 / 10) {
        height = wh * 7 / 10;
        width = height * 16 / 9;
    }
    return Size{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

namespace {

bool fits_int32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

std::optional<Rect> saved_window_rect(const std::array<std::int32_t, 4>& window) {
    // The sums are made in 64 bits because x + w can pass the 32-bit limit: 2147483000 + 1000 does
    // not fit, so the rectangle is refused rather than wrapped.
    const std::int64_t right = std::int64_t{window[0]} + window[2];
    const std::int64_t bottom = std::int64_t{window[1]} + window[3];
    if (!fits_int32(right) || !fits_int32(bottom)) {
        return std::nullopt;
    }
    return Rect{window[0], window[1], static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

bool restorable_on(const std::array<std::int32_t, 4>& window, const Rect& work) {
    const std::int64_t x = window[0];
    const std::int64_t y = window[1];
    const std::int64_t w = window[2];
    const std::int64_t h = window[3];
    if (w < 200 || h < 120) {
        return false;
    }
    // The overlap of two spans, negative when they don't meet. With a work area starting at 0, a
    // 300-pixel window at x = -100 shows 200 pixels and passes, while at x = -150 it shows 150 and
    // fails.
    const std::int64_t visible_across = std::min<std::int64_t>(work.right, x + w) - std::max<std::int64_t>(work.left, x);
    const std::int64_t visible_down = std::min<std::int64_t>(work.bottom, y + h) - std::max<std::int64_t>(work.top, y);
    const bool top_ok = std::int64_t{work.top} - 8 <= y && y < std::int64_t{work.bottom} - 40;
    return visible_across >= 160 && top_ok && visible_down >= 120;
}

HitTest frameless_hit_test(const Rect& window, Point point, std::uint32_t dpi) {
    // 96 DPI gives a border of 8 pixels and 144 DPI gives 12. The right and bottom edges lie just
    // outside the window, so the >= tests make those borders as thick as the other two.
    const std::int32_t b = static_cast<std::int32_t>(effective_dpi(dpi) / 12);
    const bool top = point.y < window.top + b;
    const bool bottom = point.y >= window.bottom - b;
    const bool left = point.x < window.left + b;
    const bool right = point.x >= window.right - b;
    // The sides are tested before plain top and bottom so that the corners, squares of b pixels,
    // are recognised first. In a window narrower than two borders, left wins.
    if (left) {
        if (top) return HitTest::TopLeft;
        if (bottom) return HitTest::BottomLeft;
        return HitTest::Left;
    }
    if (right) {
        if (top) return HitTest::TopRight;
        if (bottom) return HitTest::BottomRight;
        return HitTest::Right;
    }
    if (top) return HitTest::Top;
    if (bottom) return HitTest::Bottom;
    return HitTest::Caption;
}

void keep_aspect(Rect& r, SizingEdge edge, double aspect, Size non_client) {
    // Worked out in double, so extreme edges can't overflow an integer subtraction.
    const double client_width = static_cast<double>(r.right) - (static_cast<double>(r.left) + non_client.width);
    const double wanted_height = client_width / aspect;
    switch (edge) {
    case SizingEdge::TopLeft:
    case SizingEdge::TopRight:
        // For the upper corners the width leads and the top edge moves, leaving the bottom edge
        // where it is.
        r.top = r.bottom - non_client.height - round_pixels(wanted_height);
        break;
    case SizingEdge::Top:
    // Dragging the top or bottom edge makes the height lead, and the right edge follows: at 16:9 a
    // client height of 720 gives a client width of 1280.
    case SizingEdge::Bottom: {
        const double client_height = static_cast<double>(r.bottom) - (static_cast<double>(r.top) + non_client.height);
        r.right = r.left + non_client.width + round_pixels(aspect * client_height);
        break;
    }
    // The side edges and lower corners let the width lead and move the bottom edge. At 16:9, a
    // window 1296 wide with 16 × 39 of frame has a client width of 1280, so it becomes 39 + 720 =
    // 759 high.
    default:
        r.bottom = r.top + non_client.height + round_pixels(wanted_height);
        break;
    }
}

Rect fitted_window_rect(Size wanted, Size non_client, const Rect& work, const Rect& window) {
    const double a = wanted.width;
    const double b = wanted.height;
    double s = 1.0;
    // The smaller ratio wins, and starting from 1 means the size is never enlarged. For 1920 ×
    // 1080 wanted, 16 × 39 of frame and a 1920 × 1040 work area, the ratios are about 0.992 and
    // 0.927, giving a client of 1780 × 1001 and a window of 1796 × 1040. A zero wanted side can
    // yield 0 / 0, which is skipped.
    for (const double ratio : {(width_of(work) - non_client.width) / a, (height_of(work) - non_client.height) / b}) {
        if (!std::isnan(ratio)) {
            s = std::min(s, ratio);
        }
    }
    const std::int32_t ow = non_client.width + round_pixels(s * a);
    const std::int32_t oh = non_client.height + round_pixels(s * b);
    // The right limit is applied first and the left one last, so a window too large for the area
    // still has its top-left corner inside. A 1796-wide window at 1000 in a 1920-wide area moves
    // to 124.
    const std::int32_t left = std::max(std::min(window.left, work.right - ow), work.left);
    const std::int32_t top = std::max(std::min(window.top, work.bottom - oh), work.top);
    return Rect{left, top, left + ow, top + oh};
}

double display_aspect_of(AspectChoice aspect, std::uint32_t width, std::uint32_t height, PixelAspect pixel_aspect) {
    const double w = width;
    const double h = height == 0 ? 1.0 : static_cast<double>(height);
    switch (aspect) {
    case AspectChoice::Wide:
        return 16.0 / 9.0;
    case AspectChoice::Classic:
        return 4.0 / 3.0;
    case AspectChoice::Ultrawide:
        return 64.0 / 27.0;
    case AspectChoice::Stretch:
        return w / h;
    case AspectChoice::Auto:
    case AspectChoice::Fill:
        break;
    }
    const double num = pixel_aspect.num == 0 ? 1.0 : static_cast<double>(pixel_aspect.num);
    const double den = pixel_aspect.den == 0 ? 1.0 : static_cast<double>(pixel_aspect.den);
    // Pixel shape turns stored size into displayed shape: 720 × 576 with pixels of 16:15 gives
    // 11520 / 8640, which is 4:3.
    return (num * w) / (den * h);
}

double refresh_rate_from(std::optional<std::uint32_t> frequency) {
    if (frequency && *frequency >= 2) {
        return static_cast<double>(*frequency);
    }
    return 60.0;
}

std::optional<PictureSize> picture_geometry(CaptureShared& capture, SharedState& shared) {
    std::optional<NativeFormat> current;
    PixelAspect pixel_aspect;
    {
        // The format and its pixel aspect are copied under one lock, so they belong to the same
        // moment. The guard is released before the other record is locked below, so no lock order
        // between the two has to be kept.
        auto status = capture.status().lock();
        current = status->current;
        if (status->current_color) {
            pixel_aspect = status->current_color->pixel_aspect;
        }
    }
    if (!current) {
        return std::nullopt;
    }
    const AspectChoice aspect = shared.state().lock()->aspect;
    PictureSize size;
    size.width = current->width;
    size.height = current->height == 0 ? 1 : current->height;
    size.aspect = display_aspect_of(aspect, size.width, size.height, pixel_aspect);
    return size;
}

bool fullscreen_on(SharedState& shared) { return shared.state().lock()->fullscreen; }

Size non_client_size(Desktop& desktop) {
    const auto window = desktop.window_rect();
    const auto client = desktop.client_rect();
    if (!window || !client) {
        return Size{};
    }
    return Size{width_of(*window) - width_of(*client), height_of(*window) - height_of(*client)};
}

void publish_window_size(WindowContext& context, Desktop& desktop) {
    // A failed query is published as an empty rectangle instead of being skipped, so the DPI still
    // gets through.
    const Rect client = desktop.client_rect().value_or(Rect{});
    context.shared->publish_window_size(client, desktop.window_dpi());
}

double measure_refresh_rate(Desktop& desktop) {
    const auto monitor = desktop.monitor_from_window(MonitorFallback::Primary);
    if (!monitor) {
        return 60.0;
    }
    const auto info = desktop.monitor_info(*monitor);
    if (!info) {
        return 60.0;
    }
    return refresh_rate_from(desktop.display_frequency(info->device_name));
}

namespace {

std::optional<Rect> restorable_rect(const Settings& settings, Desktop& desktop) {
    if (!settings.window) {
        return std::nullopt;
    }
    const auto& window = *settings.window;
    if (window[2] < 200 || window[3] < 120) {
        return std::nullopt;
    }
    const auto rect = saved_window_rect(window);
    if (!rect) {
        return std::nullopt;
    }
    // With the Null fallback, a rectangle that touches no monitor gives no result, as when it was
    // saved on a screen since unplugged. The nearest monitor would hide that case.
    const auto monitor = desktop.monitor_from_rect(*rect, MonitorFallback::Null);
    if (!monitor) {
        return std::nullopt;
    }
    const auto info = desktop.monitor_info(*monitor);
    if (!info || !restorable_on(window, info->work)) {
        return std::nullopt;
    }
    return rect;
}

void place_by_default(const Settings& settings, Desktop& desktop) {
    const Point cursor = desktop.cursor_pos().value_or(Point{});
    const auto monitor = desktop.monitor_from_point(cursor, MonitorFallback::Primary);
    if (!monitor) {
        return;
    }
    const auto info = desktop.monitor_info(*monitor);
    if (!info) {
        return;
    }
    const Rect& work = info->work;
    const std::uint32_t d = effective_dpi(desktop.window_dpi());
    const Size client = default_client_size(width_of(work), height_of(work), d);
    Size outer = client;
    // Without a frame the window is exactly its client area. With one, the frame is added around
    // it; if that query fails, the client size serves as the window size.
    if (!settings.borderless) {
        if (const auto framed = desktop.frame_around(Rect{0, 0, client.width, client.height}, d)) {
            outer = Size{width_of(*framed), height_of(*framed)};
        }
    }
    // Half the spare space goes on each side: a 1296-wide window in a 1920-wide area starts 312
    // pixels in.
    const std::int32_t left = work.left + (width_of(work) - outer.width) / 2;
    const std::int32_t top = work.top + (height_of(work) - outer.height) / 2;
    desktop.set_window_pos(ZOrder::None, Rect{left, top, left + outer.width, top + outer.height},
                           swp::NoZOrder | swp::NoActivate);
}

ZOrder topmost_or(bool topmost, ZOrder otherwise) { return topmost ? ZOrder::TopMost : otherwise; }

} // namespace

void apply_start_placement(WindowContext& context, Desktop& desktop) {
    const Settings& settings = context.settings;
    if (settings.borderless) {
        // FrameChanged makes Windows ask for the client area again, so the frameless handling
        // takes effect before any placement. The other flags make it ignore the empty rectangle.
        desktop.set_window_pos(ZOrder::None, Rect{},
                               swp::NoSize | swp::NoMove | swp::NoZOrder | swp::FrameChanged);
    }
    if (const auto rect = restorable_rect(settings, desktop)) {
        WindowPlacement placement;
        placement.normal_position = *rect;
        desktop.set_window_placement(placement);
        return;
    }
    place_by_default(settings, desktop);
}

void switch_fullscreen(WindowContext& context, Desktop& desktop, bool on, TimePoint now) {
    SharedState& shared = *context.shared;
    if (fullscreen_on(shared) == on) {
        return;
    }
    if (on) {
        // Must be read before the style and size change, or the full-screen rectangle would be
        // remembered as the normal one. If the query fails, leaving full screen later restores no
        // position.
        context.saved_placement = desktop.window_placement();
        std::optional<Rect> screen;
        if (const auto monitor = desktop.monitor_from_window(MonitorFallback::Nearest)) {
            if (const auto info = desktop.monitor_info(*monitor)) {
                screen = info->monitor;
            }
        }
        desktop.set_style(WindowStyle::Popup);
        // Set ahead of the FrameChanged call, which has the client area recalculated:
        // frameless_applies must already answer false by then. The temporary guard is gone at the
        // end of this statement, so no lock is held across the desktop calls.
        shared.state().lock()->fullscreen = true;
        const ZOrder order = topmost_or(context.settings.topmost, ZOrder::Top);
        if (screen) {
            desktop.set_window_pos(order, *screen, swp::FrameChanged | swp::ShowWindow);
        } else {
            desktop.set_window_pos(order, Rect{},
                                   swp::FrameChanged | swp::ShowWindow | swp::NoMove | swp::NoSize);
        }
    } else {
        // Cleared first, so messages raised by the style and placement calls below already see a
        // windowed state.
        shared.state().lock()->fullscreen = false;
        desktop.set_style(WindowStyle::Overlapped);
        if (context.saved_placement) {
            const WindowPlacement placement = *context.saved_placement;
            // Emptied before the placement call, which can re-enter the window procedure; the
            // local copy is what gets applied.
            context.saved_placement.reset();
            desktop.set_window_placement(placement);
        }
        // The order is given even when topmost is off, since the setting may have been switched
        // during full screen. FrameChanged brings in the frame of the restored style.
        desktop.set_window_pos(topmost_or(context.settings.topmost, ZOrder::NoTopMost), Rect{},
                               swp::FrameChanged | swp::NoMove | swp::NoSize);
        context.cursor_hidden = false;
    }
    context.settings.fullscreen = on;
    mark_dirty(context.dirty_since, now);
    publish_window_size(context, desktop);
}

void toggle_topmost(WindowContext& context, Desktop& desktop, TimePoint now) {
    context.settings.topmost = !context.settings.topmost;
    desktop.set_window_pos(context.settings.topmost ? ZOrder::TopMost : ZOrder::NoTopMost, Rect{},
                           swp::NoMove | swp::NoSize);
    mark_dirty(context.dirty_since, now);
}

void toggle_frameless(WindowContext& context, Desktop& desktop, TimePoint now) {
    if (fullscreen_on(*context.shared)) {
        context.settings.borderless = !context.settings.borderless;
        mark_dirty(context.dirty_since, now);
        return;
    }
    std::optional<Rect> rect;
    // The client area in screen coordinates becomes the basis of the new window, so the picture
    // stays put while the frame comes or goes. It is read before the setting flips, while the old
    // frame still counts.
    if (const auto client = desktop.client_rect()) {
        if (const auto origin = desktop.client_to_screen(Point{client->left, client->top})) {
            rect = Rect{origin->x, origin->y, origin->x + width_of(*client), origin->y + height_of(*client)};
        }
    }
    // Holds the setting before the flip: borderless until now means the frame is coming back and
    // must be added around the client area. If frame_around fails, rect becomes empty and the last
    // branch below applies.
    const bool frame_returns = context.settings.borderless;
    context.settings.borderless = !context.settings.borderless;
    if (rect && frame_returns) {
        rect = desktop.frame_around(*rect, effective_dpi(desktop.window_dpi()));
    }
    // A maximised window keeps its bounds; moving it to the computed rectangle would break the
    // maximised layout, so only its frame is recalculated.
    if (desktop.is_zoomed()) {
        desktop.set_window_pos(ZOrder::None, Rect{},
                               swp::FrameChanged | swp::NoZOrder | swp::NoMove | swp::NoSize);
    } else if (rect) {
        desktop.set_window_pos(ZOrder::None, *rect, swp::FrameChanged | swp::NoZOrder);
    } else {
        // Without the client rectangle the frame still has to be recalculated.
        desktop.set_window_pos(ZOrder::None, Rect{},
                               swp::FrameChanged | swp::NoZOrder | swp::NoMove | swp::NoSize);
    }
    mark_dirty(context.dirty_since, now);
    publish_window_size(context, desktop);
}

void set_client_size(WindowContext& context, Desktop& desktop, Size wanted, TimePoint now) {
    // Full screen and the maximised state have to end before anything is measured, because the
    // frame size and window position read below depend on them.
    switch_fullscreen(context, desktop, false, now);
    desktop.show(ShowCommand::Restore);
    const Size non_client = non_client_size(desktop);
    const auto monitor = desktop.monitor_from_window(MonitorFallback::Nearest);
    if (!monitor) {
        return;
    }
    const auto info = desktop.monitor_info(*monitor);
    const auto window = desktop.window_rect();
    if (!info || !window) {
        return;
    }
    desktop.set_window_pos(ZOrder::None, fitted_window_rect(wanted, non_client, info->work, *window),
                           swp::NoZOrder | swp::NoActivate);
}

bool frameless_applies(WindowContext& context) {
    return context.settings.borderless && !fullscreen_on(*context.shared);
}

void frameless_client_area(Desktop& desktop, Rect& proposed) {
    if (!desktop.is_zoomed()) {
        return;
    }
    const std::uint32_t d = effective_dpi(desktop.window_dpi());
    // Windows lets a maximised window overhang the screen by its sizing frame, made up of the
    // frame and the padded border. Frame 4 and padding 4, for example, pull each side in by 8.
    const std::int32_t padded = desktop.metric(Metric::CxPaddedBorder, d);
    const std::int32_t x = desktop.metric(Metric::CxFrame, d) + padded;
    const std::int32_t y = desktop.metric(Metric::CyFrame, d) + padded;
    proposed.left += x;
    proposed.right -= x;
    proposed.top += y;
    proposed.bottom -= y;
}

HitTest frameless_hit(Desktop& desktop, Point point) {
    // A maximised window offers no resize borders, so every point drags it. The same answer is
    // given when the window rectangle can't be read.
    if (desktop.is_zoomed()) {
        return HitTest::Caption;
    }
    const auto window = desktop.window_rect();
    if (!window) {
        return HitTest::Caption;
    }
    return frameless_hit_test(*window, point, desktop.window_dpi());
}

void aspect_sizing(WindowContext& context, Desktop& desktop, SizingEdge edge, Rect& proposed) {
    const AspectChoice aspect = context.shared->state().lock()->aspect;
    if (aspect == AspectChoice::Stretch || aspect == AspectChoice::Fill) {
        return;
    }
    const auto picture = picture_geometry(*context.capture_shared, *context.shared);
    if (!picture) {
        return;
    }
    // The frame is measured afresh for each sizing message, since the aspect concerns only the
    // client area inside it.
    keep_aspect(proposed, edge, picture->aspect, non_client_size(desktop));
}

void refresh_window_field(WindowContext& context, Desktop& desktop) {
    std::optional<WindowPlacement> placement;
    if (fullscreen_on(*context.shared)) {
        placement = context.saved_placement;
    } else {
        placement = desktop.window_placement();
    }
    if (!placement) {
        return;
    }
    // The normal rectangle is where the window returns on restore, so a maximised window saves
    // that and not its current bounds. If the edges can't be turned into a field, the earlier
    // value stays.
    const Rect& r = placement->normal_position;
    if (const auto field = window_field_from_rect(r.left, r.top, r.right, r.bottom)) {
        context.settings.window = field;
    }
}

} // namespace ls

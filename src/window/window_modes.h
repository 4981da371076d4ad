#pragma once
// Where the main window goes and how it changes shape: the start-up placement,
// full screen, the frameless mode with its non-client handling, always on top,
// the aspect-keeping resize, the exact client size and the refresh rate of the
// window's monitor.
//
// UI thread only. The pure rules come first, so they can be checked as tables;
// the operations after them apply the rules through the desktop port. Every
// desktop call may fail: its failure is dropped, as nothing here is worth
// stopping for. No lock is held across a desktop call (they re-enter the
// window procedure).

#include "base/clock.h"
#include "capture/capture_shared.h"
#include "render/shared_state.h"
#include "window/desktop.h"
#include "window/window_context.h"

#include <array>
#include <cstdint>
#include <optional>

namespace ls {

// --- Pure rules.

// A DPI below 97 (0 from a failed query included) counts as 96.
std::uint32_t effective_dpi(std::uint32_t dpi);

// Nearest integer, halves away from zero; not a number gives 0, and values
// beyond the 32-bit range are held at its ends.
std::int32_t round_pixels(double value);

// The client size of a window placed by default on a work area of this size.
Size default_client_size(std::int32_t work_width, std::int32_t work_height, std::uint32_t dpi);

// The saved "window" [x, y, w, h] as a rectangle; absent when the right or
// bottom edge would not fit a 32-bit integer.
std::optional<Rect> saved_window_rect(const std::array<std::int32_t, 4>& window);
// Whether a saved "window" may be restored onto a monitor with this work area:
// at least 200 × 120, at least 160 pixels visible across and 120 down, the top
// edge no more than 8 pixels above the work area and 40 above its bottom.
bool restorable_on(const std::array<std::int32_t, 4>& window, const Rect& work);

// WM_NCHITTEST results, with their Win32 values.
enum class HitTest : std::uint32_t {
    Client = 1,
    Caption = 2,
    Left = 10,
    Right = 11,
    Top = 12,
    TopLeft = 13,
    TopRight = 14,
    Bottom = 15,
    BottomLeft = 16,
    BottomRight = 17,
};
// Frameless, not maximised: a border of d / 12 pixels resizes, the rest drags.
HitTest frameless_hit_test(const Rect& window, Point point, std::uint32_t dpi);

// The amounts by which a maximised frameless window's client area is kept
// inside the screen on each side.
struct Insets {
    std::int32_t x = 0; // left and right
    std::int32_t y = 0; // top and bottom
    bool operator==(const Insets&) const = default;
};

// WM_SIZING's wParam: the edge or corner being dragged (WMSZ_* values).
enum class SizingEdge : std::uint32_t {
    Left = 1,
    Right = 2,
    Top = 3,
    TopLeft = 4,
    TopRight = 5,
    Bottom = 6,
    BottomLeft = 7,
    BottomRight = 8,
};
// Changes the proposed window rectangle so that its client area has the
// display aspect; non_client is the window size minus the client size.
void keep_aspect(Rect& proposed, SizingEdge edge, double aspect, Size non_client);

// The window rectangle that gives a client area of wanted, shrunk evenly to fit
// the work area, keeping the window's top-left corner unless the window would
// then stick out of the work area.
Rect fitted_window_rect(Size wanted, Size non_client, const Rect& work, const Rect& window);

// The display aspect of a choice for a picture ("stretch": width / height;
// "auto" and "fill" from the pixel aspect, a zero part counting as 1). The
// height is at least 1 here.
double display_aspect_of(AspectChoice aspect, std::uint32_t width, std::uint32_t height, PixelAspect pixel_aspect);

// The refresh rate for a reported dmDisplayFrequency: 0 and 1 mean the
// hardware default, and no report means 60 Hz.
double refresh_rate_from(std::optional<std::uint32_t> frequency);

// --- Reading the shared records (each under its own lock, one at a time).

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 1; // at least 1
    double aspect = 1.0;      // display aspect of the choice in effect
};
// The format in use with the display aspect of the "aspect" choice; none when
// no format is in use.
std::optional<PictureSize> picture_geometry(CaptureShared& capture, SharedState& shared);

bool fullscreen_on(SharedState& shared);

// --- Operations on the window.

// Window size minus client size; (0, 0) when either query fails.
Size non_client_size(Desktop& desktop);

// Client size and DPI into SharedState; wakes the render thread.
void publish_window_size(WindowContext& context, Desktop& desktop);

// MonitorFromWindow (primary as fallback), its device's current rate.
double measure_refresh_rate(Desktop& desktop);

// Before the window is shown: the frameless refresh, then the saved rectangle
// when it is still usable, otherwise the default size centred on the work area
// of the monitor under the mouse.
void apply_start_placement(WindowContext& context, Desktop& desktop);

// Nothing happens (and nothing is marked dirty) when full screen already is on.
void switch_fullscreen(WindowContext& context, Desktop& desktop, bool on, TimePoint now);
void toggle_topmost(WindowContext& context, Desktop& desktop, TimePoint now);
// In full screen only the setting changes; it shows once full screen is left.
void toggle_frameless(WindowContext& context, Desktop& desktop, TimePoint now);
// Leaves full screen, restores, then sizes the client area (fitted to the work
// area). The WM_MOVE and WM_SIZE that follow mark the settings dirty.
void set_client_size(WindowContext& context, Desktop& desktop, Size wanted, TimePoint now);

// Whether the frameless non-client handling applies: "borderless" outside full screen.
bool frameless_applies(WindowContext& context);
// WM_NCCALCSIZE with wParam TRUE while frameless: shrinks the proposed
// rectangle of a maximised window by the frame insets; otherwise leaves it, so
// the client area covers the whole window.
void frameless_client_area(Desktop& desktop, Rect& proposed);
// WM_NCHITTEST while frameless.
HitTest frameless_hit(Desktop& desktop, Point point);
// WM_SIZING: the aspect-keeping resize (nothing for "stretch", "fill" or no format).
void aspect_sizing(WindowContext& context, Desktop& desktop, SizingEdge edge, Rect& proposed);

// The "window" field before a save: the remembered normal rectangle in full
// screen (if any), otherwise the placement's normal rectangle; unchanged when
// neither can be had.
void refresh_window_field(WindowContext& context, Desktop& desktop);

} // namespace ls

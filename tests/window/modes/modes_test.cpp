/*
 * Tests the geometry rules of the window and the switches between normal, frameless, maximised and
 * full screen. The first kind of test calls pure functions with tables of rectangles; the second
 * runs the mode functions on a WindowHarness, whose desktop records the calls as text and can be
 * told to fail. Modes work through shared context: a switch changes the settings, remembers or
 * gives back the placement and marks the settings dirty. The harness frame is 16 × 39 pixels and a
 * monitor has a work area of 1920 × 1040, which explains most of the numbers.
 */
#include "../window_harness.h"

#include "window/window_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace ls {
namespace {

using testing::WindowHarness;
using testing::full_hd;
using namespace std::chrono_literals;

struct DefaultSizeCase {
    std::int32_t work_width;
    std::int32_t work_height;
    std::uint32_t dpi;
    Size client;
};

class DefaultSize : public ::testing::TestWithParam<DefaultSizeCase> {};

// The width is 70 % of the work area, at most 1280 scaled by DPI / 96. If the 16:9 height then
// exceeds 70 % of the work height, the height leads and the width follows.
TEST_P(DefaultSize, SeventyPercentCappedAndSixteenByNine) {
    const auto& c = GetParam();
    EXPECT_EQ(default_client_size(c.work_width, c.work_height, c.dpi), c.client);
}

// Second row: 1366 × 0.7 gives 956, whose height of 537 is above 728 × 0.7 = 509, so the width
// becomes 509 × 16 / 9 = 904.9, cut to 904. At 120 DPI the cap is 1280 × 1.25 = 1600. An empty
// work area gives an empty size.
INSTANTIATE_TEST_SUITE_P(Table, DefaultSize,
                         ::testing::Values(DefaultSizeCase{1920, 1040, 96, {1280, 720}}, // 1344 capped at 1280
                                           DefaultSizeCase{1366, 728, 96, {904, 509}},   // height 537 > 509
                                           DefaultSizeCase{3840, 2120, 144, {1920, 1080}}, // the cap at 144 DPI
                                           DefaultSizeCase{3840, 2120, 120, {1600, 900}},
                                           DefaultSizeCase{1920, 1040, 0, {1280, 720}},  // a failed DPI query is 96
                                           DefaultSizeCase{1920, 1040, 144, {1294, 728}}, // 756 > 728
                                           DefaultSizeCase{0, 0, 96, {0, 0}}));

// Restore conditions: the saved rectangle against a 1920 × 1040 work area at (0, 0).
struct RestoreCase {
    const char* what;
    // Left, top, width and height, as the settings store them. The window calls take right and
    // bottom edges instead.
    std::array<std::int32_t, 4> window;
    bool restored;
};

class Restore : public ::testing::TestWithParam<RestoreCase> {};

// Either path must make exactly one window call. The default is centred in the work area: (1920 -
// 1296) / 2 = 312 and (1040 - 759) / 2 = 140.5, cut to 140.
TEST_P(Restore, SavedRectangleOrDefaultSize) {
    const auto& c = GetParam();
    Settings settings;
    settings.window = c.window;
    WindowHarness h(settings);
    apply_start_placement(h.context, h.desktop);
    ASSERT_EQ(h.desktop.calls.size(), 1u) << c.what;
    if (c.restored) {
        const auto rect = saved_window_rect(c.window);
        ASSERT_TRUE(rect.has_value());
        EXPECT_EQ(h.desktop.calls[0], "SetWindowPlacement(0, " + std::to_string(rect->left) + " " +
                                          std::to_string(rect->top) + " " + std::to_string(rect->right) + " " +
                                          std::to_string(rect->bottom) + ")")
            << c.what;
    } else {
        // 1280 × 720 plus the 16 × 39 frame, centred.
        EXPECT_EQ(h.desktop.calls[0], "SetWindowPos(None, 312 140 1608 899, NoZOrder|NoActivate)") << c.what;
    }
}

// The cases stand in pairs on both sides of a limit: 200 wide, 120 high, 8 pixels above the work
// area, 120 visible pixels vertically and 160 horizontally. For example, 1920 - 1760 leaves 160
// visible, and -640 + 800 does too. In the last case left plus width does not fit into 32 bits and
// must be refused rather than wrap round.
INSTANTIATE_TEST_SUITE_P(
    Table, Restore,
    ::testing::Values(RestoreCase{"ordinary", {100, 100, 800, 600}, true},
                      RestoreCase{"narrower than 200", {100, 100, 199, 600}, false},
                      RestoreCase{"200 wide", {100, 100, 200, 600}, true},
                      RestoreCase{"lower than 120", {100, 100, 800, 119}, false},
                      RestoreCase{"top 8 above the work area", {100, -8, 800, 600}, true},
                      RestoreCase{"top 9 above the work area", {100, -9, 800, 600}, false},
                      RestoreCase{"120 visible at the bottom", {100, 920, 800, 600}, true},
                      RestoreCase{"119 visible at the bottom", {100, 921, 800, 600}, false},
                      RestoreCase{"160 visible at the right", {1760, 100, 800, 600}, true},
                      RestoreCase{"159 visible at the right", {1761, 100, 800, 600}, false},
                      RestoreCase{"160 visible at the left", {-640, 100, 800, 600}, true},
                      RestoreCase{"159 visible at the left", {-641, 100, 800, 600}, false},
                      RestoreCase{"off every monitor", {5000, 100, 800, 600}, false},
                      RestoreCase{"edge beyond 32 bits", {std::numeric_limits<std::int32_t>::max() - 100, 0, 800, 600},
                                  false}));

// Uses one saved rectangle with the second monitor gone and then present, so that the monitor
// alone decides the result.
TEST(StartPlacement, MonitorThatIsGoneGivesTheDefaultOnTheMonitorUnderTheMouse) {
    Settings settings;
    settings.window = std::array<std::int32_t, 4>{2100, 100, 800, 600}; // on the second monitor
    WindowHarness h(settings, {full_hd(96, 0), full_hd(96, 1920)});
    // The monitor is removed after the harness is built but before the placement, which is when
    // the saved rectangle is checked.
    h.desktop.monitors[1].attached = false;
    h.desktop.cursor = Point{500, 500};
    apply_start_placement(h.context, h.desktop);
    ASSERT_EQ(h.desktop.calls.size(), 1u);
    EXPECT_EQ(h.desktop.calls[0], "SetWindowPos(None, 312 140 1608 899, NoZOrder|NoActivate)");

    // With the second monitor attached but the mouse on it, the window is restored there.
    WindowHarness back(settings, {full_hd(96, 0), full_hd(96, 1920)});
    apply_start_placement(back.context, back.desktop);
    EXPECT_EQ(back.desktop.calls.at(0), "SetWindowPlacement(0, 2100 100 2900 700)");
}

// Without a frame the window is as large as the client area, so nothing is added to 1280 × 720.
TEST(StartPlacement, DefaultGoesToTheMonitorUnderTheMouseAndFramelessHasNoFrame) {
    Settings settings;
    settings.borderless = true;
    WindowHarness h(settings, {full_hd(96, 0), full_hd(96, 1920)});
    h.desktop.cursor = Point{2500, 300};
    apply_start_placement(h.context, h.desktop);
    ASSERT_EQ(h.desktop.calls.size(), 2u);
    // The frame has to be dropped first: FrameChanged makes Windows ask for the client area again,
    // while the other flags leave size, position and order alone.
    EXPECT_EQ(h.desktop.calls[0], "SetWindowPos(None, 0 0 0 0, NoSize|NoMove|NoZOrder|FrameChanged)");
    // Centred on the second monitor: 1920 + (1920 - 1280) / 2 = 2240 and (1040 - 720) / 2 = 160.
    EXPECT_EQ(h.desktop.calls[1], "SetWindowPos(None, 2240 160 3520 880, NoZOrder|NoActivate)");
    // The frameless client area covers the whole window.
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 1280, 720}));
}

// When the frame size cannot be found, the 1280 × 720 are used for the outer rectangle, and
// centring starts from those: (1920 - 1280) / 2 = 320.
TEST(StartPlacement, FailedFrameCalculationKeepsTheClientSize) {
    WindowHarness h;
    h.desktop.faults.frame_around = true;
    apply_start_placement(h.context, h.desktop);
    EXPECT_EQ(h.desktop.calls.at(0), "SetWindowPos(None, 320 160 1600 880, NoZOrder|NoActivate)");
}

struct HitCase {
    std::uint32_t dpi;
    Point point;
    HitTest hit;
};

class Hit : public ::testing::TestWithParam<HitCase> {};

// The border is DPI / 12 wide: 8 pixels at 96 and 12 at 144. Where two borders overlap the corner
// wins, and the inside counts as caption so that the picture drags the window.
TEST_P(Hit, BorderOfATwelfthOfTheDpi) {
    const Rect window{100, 100, 900, 600};
    EXPECT_EQ(frameless_hit_test(window, GetParam().point, GetParam().dpi), GetParam().hit)
        << GetParam().dpi << " " << GetParam().point.x << "," << GetParam().point.y;
}

// Right and bottom are exclusive, so the right border starts at 900 - 8 = 892 and the bottom one
// at 600 - 8 = 592. A DPI of 0 is treated as 96.
INSTANTIATE_TEST_SUITE_P(
    At96, Hit,
    ::testing::Values(HitCase{96, {100, 100}, HitTest::TopLeft}, HitCase{96, {107, 107}, HitTest::TopLeft},
                      HitCase{96, {108, 107}, HitTest::Top}, HitCase{96, {107, 108}, HitTest::Left},
                      HitCase{96, {108, 108}, HitTest::Caption}, HitCase{96, {899, 100}, HitTest::TopRight},
                      HitCase{96, {892, 300}, HitTest::Right}, HitCase{96, {891, 300}, HitTest::Caption},
                      HitCase{96, {100, 599}, HitTest::BottomLeft}, HitCase{96, {899, 599}, HitTest::BottomRight},
                      HitCase{96, {500, 592}, HitTest::Bottom}, HitCase{96, {500, 591}, HitTest::Caption},
                      HitCase{96, {500, 100}, HitTest::Top}, HitCase{0, {107, 300}, HitTest::Left},
                      HitCase{0, {108, 300}, HitTest::Caption}));

// The left border now ends before 100 + 12 = 112, and the bottom one starts at 600 - 12 = 588.
INSTANTIATE_TEST_SUITE_P(
    At144, Hit,
    ::testing::Values(HitCase{144, {111, 300}, HitTest::Left}, HitCase{144, {112, 300}, HitTest::Caption},
                      HitCase{144, {500, 588}, HitTest::Bottom}, HitCase{144, {500, 587}, HitTest::Caption},
                      HitCase{144, {888, 111}, HitTest::TopRight}, HitCase{144, {887, 112}, HitTest::Caption},
                      HitCase{144, {111, 588}, HitTest::BottomLeft}, HitCase{144, {500, 111}, HitTest::Top}));

// An empty result or false means that the message was not handled. A window with a frame gives
// that for the four handlers tried first.
TEST(FramelessNonClient, OnlyWhileFramelessAndOutsideFullScreen) {
    Settings settings;
    WindowHarness framed(settings);
    EXPECT_FALSE(framed.window.on_nc_hit_test(Point{101, 101}).has_value());
    Rect proposed{0, 0, 100, 100};
    EXPECT_FALSE(framed.window.on_nc_calc_size(proposed));
    EXPECT_FALSE(framed.window.on_nc_double_click());
    EXPECT_FALSE(framed.window.on_nc_right_button_up(HitTest::Caption));

    settings.borderless = true;
    WindowHarness h(settings);
    h.desktop.place(Rect{100, 100, 900, 600});
    EXPECT_EQ(h.window.on_nc_hit_test(Point{101, 101}), HitTest::TopLeft);
    EXPECT_EQ(h.window.on_nc_hit_test(Point{500, 300}), HitTest::Caption);
    // The press is handled on the caption part alone, and the menu opens on release. One menu
    // after two presses and one release confirms it.
    EXPECT_TRUE(h.window.on_nc_right_button_down(HitTest::Caption));
    EXPECT_FALSE(h.window.on_nc_right_button_down(HitTest::Left));
    EXPECT_TRUE(h.window.on_nc_right_button_up(HitTest::Caption));
    EXPECT_EQ(h.menus, 1);

    // Maximised: the whole window drags, and the client area stays inside the
    // screen by the frame and padding (4 + 4 at 96 DPI, 6 + 6 at 144).
    h.desktop.show(ShowCommand::ShowMaximized);
    // This point is the top left corner of the maximised window and would be a resize corner in
    // the normal state.
    EXPECT_EQ(h.window.on_nc_hit_test(Point{-8, -8}), HitTest::Caption);
    proposed = Rect{-8, -8, 1928, 1048};
    // The handler changes the rectangle in place: 8 pixels come off each side, so -8 becomes 0 and
    // 1928 becomes 1920.
    EXPECT_TRUE(h.window.on_nc_calc_size(proposed));
    EXPECT_EQ(proposed, (Rect{0, 0, 1920, 1040}));

    WindowHarness high(settings, {full_hd(144)});
    high.desktop.show(ShowCommand::ShowMaximized);
    proposed = Rect{0, 0, 1920, 1040};
    EXPECT_TRUE(high.window.on_nc_calc_size(proposed));
    EXPECT_EQ(proposed, (Rect{12, 12, 1908, 1028}));

    // A double-click on the picture enters full screen; then the frame handling stops.
    h.desktop.show(ShowCommand::Restore);
    EXPECT_TRUE(h.window.on_nc_double_click());
    EXPECT_TRUE(h.fullscreen());
    // The frameless setting is still on here; full screen takes precedence.
    EXPECT_FALSE(h.window.on_nc_hit_test(Point{101, 101}).has_value());
}

struct AspectCase {
    SizingEdge edge;
    Rect proposed;
    Rect expected;
};

class Aspect : public ::testing::TestWithParam<AspectCase> {};

// The ratio applies to the client area, so the 16 × 39 frame is taken off before the calculation
// and added back after it.
TEST_P(Aspect, SixteenByNineWithTheFrame) {
    Rect r = GetParam().proposed;
    keep_aspect(r, GetParam().edge, 16.0 / 9.0, Size{16, 39});
    EXPECT_EQ(r, GetParam().expected);
}

// Side edges and corners let the width lead and ignore the proposed height. The two top corners
// keep the bottom edge and move the top: 900 - 39 - 720 = 141. The other width-led cases keep the
// top and move the bottom. With the top or bottom edge the left side stays and the right one
// moves.
INSTANTIATE_TEST_SUITE_P(
    Table, Aspect,
    ::testing::Values(
        // Right edge to a client width of 1000: height 562.5 rounds up to 563.
        AspectCase{SizingEdge::Right, {0, 0, 1016, 400}, {0, 0, 1016, 39 + 563}},
        AspectCase{SizingEdge::BottomRight, {10, 20, 1026, 400}, {10, 20, 1026, 20 + 39 + 563}},
        AspectCase{SizingEdge::Left, {-5, 0, 1011, 50}, {-5, 0, 1011, 39 + 563}},
        AspectCase{SizingEdge::BottomLeft, {0, 0, 1296, 10}, {0, 0, 1296, 39 + 720}},
        AspectCase{SizingEdge::TopLeft, {0, 100, 1296, 900}, {0, 900 - 39 - 720, 1296, 900}},
        AspectCase{SizingEdge::TopRight, {0, 100, 1016, 900}, {0, 900 - 39 - 563, 1016, 900}},
        // Top or bottom edge: the width follows the height (563 × 16 / 9 = 1000.9).
        AspectCase{SizingEdge::Bottom, {0, 0, 50, 39 + 563}, {0, 0, 16 + 1001, 39 + 563}},
        AspectCase{SizingEdge::Top, {7, 10, 50, 10 + 39 + 720}, {7, 10, 7 + 16 + 1280, 10 + 39 + 720}}));

// Walks through one harness from no format to a fixed ratio, free resizing and finally the
// automatic ratio.
TEST(AspectSizing, FollowsTheFormatAndTheChoice) {
    WindowHarness h;
    h.desktop.place(Rect{0, 0, 1296, 759});
    Rect r{0, 0, 1016, 300};
    h.window.on_sizing(SizingEdge::Right, r);
    EXPECT_EQ(r, (Rect{0, 0, 1016, 300})) << "no format in use: free resize";

    NativeFormat format;
    format.width = 1280;
    format.height = 720;
    // The lock is a temporary that ends with this statement, before on_sizing reads the status.
    h.context.capture_shared->status().lock()->current = format;
    // The rectangle is still the unchanged one from above. Its client width of 1000 now gives 563
    // + 39 = 602.
    h.window.on_sizing(SizingEdge::Right, r);
    EXPECT_EQ(r, (Rect{0, 0, 1016, 602}));

    // 4:3 by choice; stretch and fill resize freely.
    h.context.shared->state().lock()->aspect = AspectChoice::Classic;
    r = Rect{0, 0, 816, 300};
    h.window.on_sizing(SizingEdge::Right, r);
    EXPECT_EQ(r, (Rect{0, 0, 816, 39 + 600}));
    for (const AspectChoice free : {AspectChoice::Stretch, AspectChoice::Fill}) {
        h.context.shared->state().lock()->aspect = free;
        // on_sizing changes its argument, so the proposal is set again for each choice.
        r = Rect{0, 0, 816, 300};
        h.window.on_sizing(SizingEdge::Right, r);
        EXPECT_EQ(r, (Rect{0, 0, 816, 300}));
    }

    // Auto with a pixel aspect of 2:1 on 720 × 576 and a zero height.
    h.context.shared->state().lock()->aspect = AspectChoice::Auto;
    ColorInfo color;
    color.pixel_aspect = PixelAspect{2, 1};
    format.width = 720;
    format.height = 0;
    {
        // Format and colour are set under one lock, so a reader cannot see one without the other.
        // The block ends it before picture_geometry reads the status.
        auto status = h.context.capture_shared->status().lock();
        status->current = format;
        status->current_color = color;
    }
    const auto picture = picture_geometry(*h.context.capture_shared, *h.context.shared);
    ASSERT_TRUE(picture.has_value());
    // A height of 0 is raised to 1, which avoids a division by zero: 720 / 1 × 2 = 1440.
    EXPECT_EQ(picture->height, 1u);
    EXPECT_DOUBLE_EQ(picture->aspect, 1440.0);
}

// Wide, Classic and Ultrawide ignore the size of the picture. Stretch uses 720 / 576 = 1.25 and
// leaves out the pixel aspect, whereas Fill applies it: 1.25 × 16 / 15 = 4 / 3. A pixel aspect of
// 0:0 counts as square.
TEST(DisplayAspect, EveryChoice) {
    const PixelAspect square{1, 1};
    EXPECT_DOUBLE_EQ(display_aspect_of(AspectChoice::Wide, 720, 576, square), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(display_aspect_of(AspectChoice::Classic, 720, 576, square), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(display_aspect_of(AspectChoice::Ultrawide, 720, 576, square), 64.0 / 27.0);
    EXPECT_DOUBLE_EQ(display_aspect_of(AspectChoice::Stretch, 720, 576, PixelAspect{16, 11}), 1.25);
    EXPECT_DOUBLE_EQ(display_aspect_of(AspectChoice::Fill, 720, 576, PixelAspect{16, 15}), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(display_aspect_of(AspectChoice::Auto, 720, 576, PixelAspect{0, 0}), 1.25);
}

// Converting a double outside the range of the integer type, or NaN, is undefined in C++. Such
// values therefore need a defined result before the conversion: the nearest limit, or 0 for NaN.
TEST(Rounding, HalvesAwayFromZeroAndLimits) {
    EXPECT_EQ(round_pixels(562.5), 563);
    EXPECT_EQ(round_pixels(-562.5), -563);
    EXPECT_EQ(round_pixels(562.49), 562);
    EXPECT_EQ(round_pixels(std::nan("")), 0);
    EXPECT_EQ(round_pixels(1e300), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(round_pixels(-1e300), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(round_pixels(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int32_t>::max());
}

struct FitCase {
    Size wanted;
    Rect window;
    Rect expected;
};

class Fit : public ::testing::TestWithParam<FitCase> {};

// The client size is scaled down by one factor until it fits with the frame, never up. The window
// keeps its top left corner and is moved only as far as the work area demands.
TEST_P(Fit, ShrunkIntoTheWorkAreaKeepingTheCorner) {
    const Rect work{0, 0, 1920, 1040};
    EXPECT_EQ(fitted_window_rect(GetParam().wanted, Size{16, 39}, work, GetParam().window), GetParam().expected);
}

// In the first row 1040 - 39 leaves 1001 for the client height, and the full height of 1040 pushes
// the top from 100 to 0. In the third, 1920 - 1296 = 624 and 1040 - 759 = 281 are the furthest
// corner that fits. A wanted size of 0 × 0 leaves just the frame, 16 × 39.
INSTANTIATE_TEST_SUITE_P(
    Table, Fit,
    ::testing::Values(
        // s = 1001 / 2160: client 1780 × 1001 (1779.56 rounded).
        FitCase{{3840, 2160}, {100, 100, 900, 600}, {100, 0, 100 + 1796, 1040}},
        FitCase{{1280, 720}, {100, 100, 900, 600}, {100, 100, 1396, 859}},
        FitCase{{1280, 720}, {1000, 500, 1800, 900}, {624, 281, 1920, 1040}},   // would stick out
        FitCase{{1280, 720}, {-300, -50, 500, 550}, {0, 0, 1296, 759}},         // left of the work area
        FitCase{{0, 0}, {100, 100, 900, 600}, {100, 100, 116, 139}},            // zero ratios are ignored
        FitCase{{1920, 1080}, {0, 0, 10, 10}, {0, 0, 1796, 1040}}));

// A new size makes no sense in full screen or maximised, so both states must be left before the
// size is set.
TEST(SetClientSize, LeavesFullScreenRestoresAndSizes) {
    WindowHarness h;
    h.desktop.place(Rect{100, 100, 900, 600});
    switch_fullscreen(h.context, h.desktop, true, h.clock);
    set_client_size(h.context, h.desktop, Size{3840, 2160}, h.clock);
    EXPECT_FALSE(h.fullscreen());
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 1780, 1001}));
    // The corner comes from the placement given back on leaving full screen: left stays at 100,
    // and top goes to 0 because the window is as high as the work area.
    EXPECT_EQ(h.desktop.calls.back(), "SetWindowPos(None, 100 0 1896 1040, NoZOrder|NoActivate)");

    h.desktop.show(ShowCommand::ShowMaximized);
    set_client_size(h.context, h.desktop, Size{640, 360}, h.clock);
    EXPECT_FALSE(h.desktop.is_zoomed());
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 640, 360}));
}

// Starts on the second monitor to show that the window covers the monitor it is on, including the
// 40 rows outside the work area.
TEST(FullScreen, OnTakesTheMonitorAndOffGivesThePlacementBack) {
    WindowHarness h(Settings{}, {full_hd(96, 0), full_hd(96, 1920)});
    h.desktop.place(Rect{2000, 100, 2800, 600});
    switch_fullscreen(h.context, h.desktop, true, h.clock);
    EXPECT_TRUE(h.fullscreen());
    EXPECT_TRUE(h.context.settings.fullscreen);
    EXPECT_EQ(h.desktop.style, WindowStyle::Popup);
    EXPECT_EQ(h.desktop.window_rect(), (Rect{1920, 0, 3840, 1080}));
    EXPECT_EQ(h.desktop.calls.back(), "SetWindowPos(Top, 1920 0 3840 1080, FrameChanged|ShowWindow)");
    // The placement must be saved before the window changes, otherwise the full-screen rectangle
    // would be remembered as the normal one.
    ASSERT_TRUE(h.context.saved_placement.has_value());
    EXPECT_EQ(h.context.saved_placement->normal_position, (Rect{2000, 100, 2800, 600}));
    // The new size has to be in the shared state, with a wake-up to go with it, once the switch is
    // done.
    EXPECT_EQ(h.context.shared->client_size(), (ClientSize{1920, 1080}));
    EXPECT_TRUE(h.woken());

    // A second switch on changes nothing and marks nothing dirty.
    h.context.dirty_since.reset();
    // Keeps the number of calls, so that the repeated switch can be shown to make none. A repeat
    // that saved the placement again would lose the normal rectangle.
    const auto calls = h.desktop.calls.size();
    switch_fullscreen(h.context, h.desktop, true, h.clock);
    EXPECT_EQ(h.desktop.calls.size(), calls);
    EXPECT_FALSE(h.context.dirty_since.has_value());

    // A cursor hidden during full screen must be visible again afterwards, so leaving clears the
    // flag.
    h.context.cursor_hidden = true;
    switch_fullscreen(h.context, h.desktop, false, h.clock);
    EXPECT_FALSE(h.fullscreen());
    EXPECT_FALSE(h.context.settings.fullscreen);
    EXPECT_TRUE(h.context.dirty_since.has_value());
    EXPECT_FALSE(h.context.saved_placement.has_value());
    EXPECT_FALSE(h.context.cursor_hidden);
    EXPECT_EQ(h.desktop.style, WindowStyle::Overlapped);
    EXPECT_EQ(h.desktop.window_rect(), (Rect{2000, 100, 2800, 600}));
    // The last call sets just the order and the frame; the position was already given back by the
    // saved placement.
    EXPECT_EQ(h.desktop.calls.back(), "SetWindowPos(NoTopMost, 0 0 0 0, NoSize|NoMove|FrameChanged)");
}

// The topmost setting takes the place of Top on entering and of NoTopMost on leaving, so the
// window does not drop behind others in between.
TEST(FullScreen, AlwaysOnTopStaysOnTop) {
    Settings settings;
    settings.topmost = true;
    WindowHarness h(settings);
    switch_fullscreen(h.context, h.desktop, true, h.clock);
    EXPECT_EQ(h.desktop.calls.back(), "SetWindowPos(TopMost, 0 0 1920 1080, FrameChanged|ShowWindow)");
    switch_fullscreen(h.context, h.desktop, false, h.clock);
    EXPECT_EQ(h.desktop.calls.back(), "SetWindowPos(TopMost, 0 0 0 0, NoSize|NoMove|FrameChanged)");
    EXPECT_TRUE(h.desktop.topmost);

    toggle_topmost(h.context, h.desktop, h.clock);
    EXPECT_FALSE(h.context.settings.topmost);
    EXPECT_FALSE(h.desktop.topmost);
    // Unlike the call on leaving full screen this one has no FrameChanged, as the style stays the
    // same.
    EXPECT_EQ(h.desktop.calls.back(), "SetWindowPos(NoTopMost, 0 0 0 0, NoSize|NoMove)");
}

// Both the maximised state and the normal rectangle behind it have to survive, so that a later
// restore finds the old place.
TEST(FullScreen, LeavingAMaximisedWindowGivesItBackMaximised) {
    WindowHarness h;
    h.desktop.place(Rect{100, 100, 900, 600});
    h.desktop.show(ShowCommand::ShowMaximized);
    EXPECT_TRUE(h.context.settings.maximized);
    switch_fullscreen(h.context, h.desktop, true, h.clock);
    EXPECT_TRUE(h.context.settings.maximized) << "full screen does not touch maximized";
    switch_fullscreen(h.context, h.desktop, false, h.clock);
    EXPECT_TRUE(h.desktop.is_zoomed());
    EXPECT_EQ(h.desktop.normal_rect(), (Rect{100, 100, 900, 600}));
}

// The frame takes 8 pixels left, right and below and 31 above. Removing it gives 100 + 8 = 108 and
// 100 + 31 = 131; adding it again must give the exact old rectangle, or the window would creep
// with each toggle.
TEST(Frameless, TwiceReturnsToTheSameOuterRectangle) {
    WindowHarness h;
    h.desktop.place(Rect{100, 100, 900, 600});
    toggle_frameless(h.context, h.desktop, h.clock);
    EXPECT_TRUE(h.context.settings.borderless);
    // The picture stays where it was on screen.
    EXPECT_EQ(h.desktop.window_rect(), (Rect{108, 131, 892, 592}));
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 784, 461}));
    toggle_frameless(h.context, h.desktop, h.clock);
    EXPECT_FALSE(h.context.settings.borderless);
    EXPECT_EQ(h.desktop.window_rect(), (Rect{100, 100, 900, 600}));
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 784, 461}));
    EXPECT_EQ(h.desktop.calls.back(), "SetWindowPos(None, 100 100 900 600, NoZOrder|FrameChanged)");
}

// The full-screen window has no frame to change, so the toggle makes no window call. It still
// marks the settings dirty so that the choice is saved.
TEST(Frameless, InFullScreenOnlyTheSettingChangesUntilFullScreenEnds) {
    WindowHarness h;
    h.desktop.place(Rect{100, 100, 900, 600});
    switch_fullscreen(h.context, h.desktop, true, h.clock);
    const auto calls = h.desktop.calls.size();
    h.context.dirty_since.reset();
    toggle_frameless(h.context, h.desktop, h.clock);
    EXPECT_EQ(h.desktop.calls.size(), calls);
    EXPECT_TRUE(h.context.settings.borderless);
    EXPECT_TRUE(h.context.dirty_since.has_value());
    EXPECT_EQ(h.desktop.window_rect(), (Rect{0, 0, 1920, 1080}));
    switch_fullscreen(h.context, h.desktop, false, h.clock);
    // Back at the old place without a frame: the client area is the whole window.
    EXPECT_EQ(h.desktop.window_rect(), (Rect{100, 100, 900, 600}));
    // The outer rectangle is the saved one, so without a frame the client area grows from 784 ×
    // 461 to 800 × 500.
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 800, 500}));
}

// A maximised window keeps its place, so the toggle must not move or size it. FrameChanged is
// still needed for the new client area.
TEST(Frameless, MaximisedOnlyRecalculatesTheFrame) {
    WindowHarness h;
    h.desktop.show(ShowCommand::ShowMaximized);
    toggle_frameless(h.context, h.desktop, h.clock);
    EXPECT_EQ(h.desktop.calls.back(), "SetWindowPos(None, 0 0 0 0, NoSize|NoMove|NoZOrder|FrameChanged)");
    EXPECT_EQ(h.desktop.client_rect(), (Rect{0, 0, 1920, 1040}));
}

// Windows uses the frequencies 0 and 1 for the default rate of the hardware, so they are no real
// rates and give 60. The lowest accepted value is 2. A failed monitor query gives 60 even if a
// frequency is set.
TEST(RefreshRate, ReportedRateOrSixty) {
    struct Case {
        std::optional<std::uint32_t> frequency;
        bool info_fails;
        double hz;
    };
    const Case cases[] = {{144, false, 144.0}, {2, false, 2.0}, {1, false, 60.0}, {0, false, 60.0},
                          {std::nullopt, false, 60.0}, {144, true, 60.0}};
    for (const Case& c : cases) {
        WindowHarness h;
        h.desktop.monitors[0].frequency = c.frequency;
        h.desktop.faults.monitor_info = c.info_fails;
        EXPECT_DOUBLE_EQ(measure_refresh_rate(h.desktop), c.hz);
    }
}

// The saved field holds width and height, 810 - 10 = 800 and 620 - 20 = 600, and in full screen it
// comes from the remembered placement.
TEST(WindowField, NormalRectangleOrTheOneRememberedForFullScreen) {
    WindowHarness h;
    h.desktop.place(Rect{10, 20, 810, 620});
    refresh_window_field(h.context, h.desktop);
    EXPECT_EQ(h.context.settings.window, (std::array<std::int32_t, 4>{10, 20, 800, 600}));
    switch_fullscreen(h.context, h.desktop, true, h.clock);
    refresh_window_field(h.context, h.desktop);
    EXPECT_EQ(h.context.settings.window, (std::array<std::int32_t, 4>{10, 20, 800, 600}));
    h.context.saved_placement.reset();
    // These values match no rectangle used here, so an overwrite would show. Without a remembered
    // placement in full screen, the field must stay as it is.
    h.context.settings.window = std::array<std::int32_t, 4>{1, 2, 3, 4};
    refresh_window_field(h.context, h.desktop);
    EXPECT_EQ(h.context.settings.window, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    switch_fullscreen(h.context, h.desktop, false, h.clock);
    // The same rule outside full screen: when the placement cannot be read, the last known
    // rectangle is kept.
    h.desktop.faults.placement = true;
    refresh_window_field(h.context, h.desktop);
    EXPECT_EQ(h.context.settings.window, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
}

} // namespace
} // namespace ls

// WinDesktop on a real top-level window: what each port call does to the
// window as Win32 reports it back, and the failures as values on a window
// that is gone. The test program carries the program's manifest, so it is
// per-monitor DPI aware as lumastrand.exe is.

#include "window/win/win_desktop.h"

#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace ls {
namespace {

// Every message takes the default route, so the state the tests read back comes from Win32 and the
// port's calls, not from a handler here. The default procedure also stores and returns the
// window's icons, which the icon test needs.
LRESULT CALLBACK plain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// Creates a hidden 640 × 480 window, as the style lacks WS_VISIBLE; tests that need it on screen
// show it first. Returns null when the class or the window can't be created, which SetUp turns
// into a failure.
HWND make_window() {
    // The class is registered once per process and the outcome kept. A second registration under
    // the same name would fail, although the class is there to use.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = plain_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"DesktopPortTestWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, L"DesktopPortTestWindow", L"", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Dispatched, so that a pending WM_PAINT is validated instead of coming back.
void drain_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class WinDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = make_window();
        ASSERT_NE(window_, nullptr) << GetLastError();
    }
    void TearDown() override {
        // Some tests destroy the window themselves, so the handle may already be dead here.
        if (IsWindow(window_)) DestroyWindow(window_);
        // The thread's queue outlives the window, so leftovers are taken out before the next test
        // looks for messages of its own.
        drain_messages();
    }
    HWND window_ = nullptr;
};

TEST_F(WinDesktopTest, PositionRectanglesAndFrame) {
    win::WinDesktop desktop(window_);
    const Rect wanted{150, 120, 790, 600};
    ASSERT_TRUE(desktop.set_window_pos(ZOrder::None, wanted, swp::NoZOrder | swp::NoActivate));
    ASSERT_EQ(desktop.window_rect(), wanted);

    const auto client = desktop.client_rect();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->left, 0);
    EXPECT_EQ(client->top, 0);
    const auto origin = desktop.client_to_screen(Point{0, 0});
    ASSERT_TRUE(origin);

    // The frame the adapter computes around the client area is the window's own.
    const std::uint32_t dpi = desktop.window_dpi();
    ASSERT_GT(dpi, 0u);
    // The client size moved to the client's origin on the screen. Putting the frame back around it
    // must give the outer rectangle set above, which ties the three calls together.
    const Rect on_screen{origin->x, origin->y, origin->x + client->right, origin->y + client->bottom};
    EXPECT_EQ(desktop.frame_around(on_screen, dpi), wanted);

    // A larger DPI gives a frame at least as wide, and the caption stays above.
    const auto at_96 = desktop.frame_around(Rect{0, 0, 100, 100}, 96);
    const auto at_192 = desktop.frame_around(Rect{0, 0, 100, 100}, 192);
    ASSERT_TRUE(at_96 && at_192);
    // The client area starts at 0, so the caption above it has a negative top, and a thicker frame
    // means smaller values for top and left.
    EXPECT_LT(at_96->top, 0);
    EXPECT_LE(at_192->top, at_96->top);
    EXPECT_LE(at_192->left, at_96->left);

    // Only the size, then only the position.
    ASSERT_TRUE(desktop.set_window_pos(ZOrder::None, Rect{0, 0, 500, 400}, swp::NoMove | swp::NoZOrder));
    // NoMove ignores the 0, 0 corner passed in: from 150, 120 a size of 500 × 400 ends at 650,
    // 520.
    EXPECT_EQ(desktop.window_rect(), (Rect{150, 120, 650, 520}));
    ASSERT_TRUE(desktop.set_window_pos(ZOrder::None, Rect{10, 20, 0, 0}, swp::NoSize | swp::NoZOrder));
    // NoSize ignores the empty size passed in: the 500 × 400 from before now runs from 10, 20 to
    // 510, 420.
    EXPECT_EQ(desktop.window_rect(), (Rect{10, 20, 510, 420}));
}

TEST_F(WinDesktopTest, PlacementRoundTripAndMaximise) {
    win::WinDesktop desktop(window_);
    WindowPlacement placement;
    placement.show_cmd = SW_SHOWNORMAL;
    placement.normal_position = Rect{60, 70, 700, 550};
    ASSERT_TRUE(desktop.set_window_placement(placement));
    const auto read = desktop.window_placement();
    ASSERT_TRUE(read);
    // The size of Win32's WINDOWPLACEMENT: three 4-byte numbers, two points of 8 bytes and a
    // rectangle of 16 make 44.
    EXPECT_EQ(read->length, 44u);
    EXPECT_EQ(read->show_cmd, static_cast<std::uint32_t>(SW_SHOWNORMAL));
    EXPECT_EQ(read->normal_position, placement.normal_position);
    // Win32 counts the normal position from the work area, not from the screen. The two agree as
    // long as no taskbar sits at the top or left edge of the primary monitor.
    EXPECT_EQ(desktop.window_rect(), placement.normal_position);
    // Nothing has called show yet; the show command inside the placement made the window visible.
    EXPECT_TRUE(IsWindowVisible(window_));

    EXPECT_FALSE(desktop.is_zoomed());
    desktop.show(ShowCommand::ShowMaximized);
    EXPECT_TRUE(desktop.is_zoomed());
    // Maximised, the normal position is kept for the restore.
    EXPECT_EQ(desktop.window_placement()->normal_position, placement.normal_position);
    desktop.show(ShowCommand::Restore);
    EXPECT_FALSE(desktop.is_zoomed());
    EXPECT_EQ(desktop.window_rect(), placement.normal_position);
    desktop.show(ShowCommand::Hide);
    EXPECT_FALSE(IsWindowVisible(window_));
    desktop.show(ShowCommand::Show);
    EXPECT_TRUE(IsWindowVisible(window_));
}

TEST_F(WinDesktopTest, StylesAndTopmost) {
    win::WinDesktop desktop(window_);
    // Shown before the style changes, because the checks below want WS_VISIBLE to survive them.
    // Writing a bare new style would drop that bit.
    desktop.show(ShowCommand::Show);
    desktop.set_style(WindowStyle::Popup);
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_THICKFRAME);
    desktop.set_style(WindowStyle::Overlapped);
    style = GetWindowLongPtrW(window_, GWL_STYLE);
    // WS_OVERLAPPEDWINDOW is several bits together, so the masked value is compared whole; a plain
    // truth test would pass with one of them set.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_FALSE(style & WS_POPUP);

    // NoMove and NoSize make the call ignore this rectangle; only the place in the Z order
    // changes.
    const Rect unused{};
    ASSERT_TRUE(desktop.set_window_pos(ZOrder::TopMost, unused, swp::NoMove | swp::NoSize));
    EXPECT_TRUE(GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(desktop.set_window_pos(ZOrder::NoTopMost, unused, swp::NoMove | swp::NoSize | swp::FrameChanged));
    // Leaving the topmost group has to be asked for with NoTopMost. The style bit read here is the
    // one Windows itself keeps up to date.
    EXPECT_FALSE(GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(WinDesktopTest, TitleInUtf8) {
    win::WinDesktop desktop(window_);
    // Umlauts, low and high quotes and a dash, so a title passed on in the system's code page
    // instead of UTF-16 would come back changed.
    const std::string title = "Ger\u00e4t \u201eK\u00fcche\u201c \u2013 Lumastrand";
    desktop.set_title(title);
    wchar_t read[128] = {};
    ASSERT_GT(GetWindowTextW(window_, read, 128), 0);
    const std::u16string wide = utf8_to_utf16(title);
    // wchar_t is 16 bits wide on Windows, so the UTF-16 units can be copied over one by one for
    // the comparison.
    EXPECT_EQ(std::wstring(read), std::wstring(wide.begin(), wide.end()));
}

// Pairs a metric of the port with the Win32 index it has to stand for.
struct MetricCase {
    Metric metric;
    int index;
};

TEST_F(WinDesktopTest, MetricsAtEachDpi) {
    win::WinDesktop desktop(window_);
    const MetricCase cases[] = {{Metric::CxFrame, SM_CXFRAME},
                                {Metric::CyFrame, SM_CYFRAME},
                                {Metric::CxPaddedBorder, SM_CXPADDEDBORDER},
                                {Metric::CxIcon, SM_CXICON},
                                {Metric::CxSmIcon, SM_CXSMICON}};
    for (const std::uint32_t dpi : {96u, 144u, 192u}) {
        for (const MetricCase& c : cases) {
            // Compared with Win32's own answer for the same DPI, so a mix-up of two metrics or a
            // value taken for the system DPI shows up.
            EXPECT_EQ(desktop.metric(c.metric, dpi), GetSystemMetricsForDpi(c.index, dpi)) << c.index << " at " << dpi;
        }
    }
    // Icons scale with the DPI.
    EXPECT_EQ(desktop.metric(Metric::CxIcon, 96), 32);
    // 96 DPI is the unscaled size. 192 doubles the large icon from 32 to 64, and 144 is one and a
    // half times 96, so the small one goes from 16 to 24.
    EXPECT_EQ(desktop.metric(Metric::CxSmIcon, 96), 16);
    EXPECT_EQ(desktop.metric(Metric::CxIcon, 192), 64);
    EXPECT_EQ(desktop.metric(Metric::CxSmIcon, 144), 24);
}

TEST_F(WinDesktopTest, IconsPerDpiFromTheProgramsIconGroup) {
    win::WinDesktop desktop(window_);
    struct Want {
        std::uint32_t dpi;
        WPARAM kind;
        int size;
    };
    // The same window goes through the DPI values in turn, so each reload must replace the icons
    // of the one before.
    for (const Want& w : {Want{96, ICON_BIG, 32}, Want{96, ICON_SMALL, 16}, Want{192, ICON_BIG, 64},
                          Want{144, ICON_SMALL, 24}}) {
        desktop.reload_icons(w.dpi);
        // Asks the window for the icon it holds now. The window keeps using this handle, so the
        // test must not destroy it.
        const auto icon = reinterpret_cast<HICON>(SendMessageW(window_, WM_GETICON, w.kind, 0));
        ASSERT_NE(icon, nullptr) << w.dpi;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        // A monochrome icon has no colour bitmap. Its mask is then twice as high but just as wide,
        // which is why the width alone is compared.
        ASSERT_GT(GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap), 0);
        EXPECT_EQ(bitmap.bmWidth, w.size) << w.dpi << " kind " << w.kind;
        // GetIconInfo hands out fresh copies of both bitmaps, and the caller has to delete them.
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    }
}

TEST_F(WinDesktopTest, MonitorsAndWorkAreas) {
    win::WinDesktop desktop(window_);
    // The primary monitor has its top left corner at 0, 0 by definition, so the point is found
    // without a fallback.
    const auto primary = desktop.monitor_from_point(Point{0, 0}, MonitorFallback::Null);
    ASSERT_TRUE(primary);
    const auto info = desktop.monitor_info(*primary);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->monitor, (Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
    // A taskbar can take space from any one side, so the work area is held to lie within the
    // monitor rather than to equal it.
    EXPECT_GE(info->work.left, info->monitor.left);
    EXPECT_GE(info->work.top, info->monitor.top);
    EXPECT_LE(info->work.right, info->monitor.right);
    EXPECT_LE(info->work.bottom, info->monitor.bottom);
    EXPECT_GT(width_of(info->work), 0);
    EXPECT_FALSE(info->device_name.empty());
    const auto hz = desktop.display_frequency(info->device_name);
    // Wine 10 on Xvfb answers with a frequency of 0 (the virtual display has
    // none); Windows gives the monitor's rate.
    ASSERT_TRUE(hz);
    EXPECT_LE(*hz, 1000u);

    // Nothing distant away: Null says so, Nearest and Primary give the one monitor.
    const Point distant{-100000, -100000};
    EXPECT_FALSE(desktop.monitor_from_point(distant, MonitorFallback::Null));
    EXPECT_EQ(desktop.monitor_from_point(distant, MonitorFallback::Nearest), primary);
    EXPECT_EQ(desktop.monitor_from_point(distant, MonitorFallback::Primary), primary);
    const Rect distant_rect{-100000, -100000, -99000, -99000};
    EXPECT_FALSE(desktop.monitor_from_rect(distant_rect, MonitorFallback::Null));
    EXPECT_EQ(desktop.monitor_from_rect(distant_rect, MonitorFallback::Nearest), primary);
    EXPECT_EQ(desktop.monitor_from_rect(Rect{10, 10, 200, 200}, MonitorFallback::Null), primary);
    EXPECT_EQ(desktop.monitor_from_window(MonitorFallback::Nearest), primary);

    // An unknown display name gives no value, which is different from the frequency of 0 that a
    // known display may report.
    EXPECT_FALSE(desktop.display_frequency("\\\\.\\KEINANZEIGE9"));
}

TEST_F(WinDesktopTest, Cursor) {
    win::WinDesktop desktop(window_);
    desktop.set_cursor_pos(Point{210, 160});
    EXPECT_EQ(desktop.cursor_pos(), (Point{210, 160}));
    desktop.set_cursor_visible(false);
    // Hiding is done by setting no cursor at all, so the current cursor reads as null.
    EXPECT_EQ(GetCursor(), nullptr);
    desktop.set_cursor_visible(true);
    // LoadCursorW returns the same shared handle for a system cursor on each call, so comparing
    // handles is enough.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(WinDesktopTest, PaintCloseQuitAndDestroy) {
    win::WinDesktop desktop(window_);
    desktop.show(ShowCommand::Show);
    // A hidden window collects no update region, which is why show comes first.
    InvalidateRect(window_, nullptr, FALSE);
    ASSERT_TRUE(GetUpdateRect(window_, nullptr, FALSE));
    desktop.validate_paint();
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));

    // Showing the window has queued messages of its own. They are handled now, so what is found
    // below was posted by the port.
    drain_messages();
    MSG msg;
    desktop.post_close();
    // Taken out but not dispatched: the default procedure would answer WM_CLOSE by destroying the
    // window, which is needed until destroy_window below.
    ASSERT_TRUE(PeekMessageW(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window_);
    desktop.post_quit();
    // A quit message belongs to the thread and not to a window, so the window filter is null.
    // Removing it also keeps it away from later tests.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);

    desktop.destroy_window();
    EXPECT_FALSE(IsWindow(window_));
}

TEST_F(WinDesktopTest, AWindowThatIsGoneFailsAsValues) {
    win::WinDesktop desktop(window_);
    // Destroyed directly and not through the port, which is left holding a dead handle.
    DestroyWindow(window_);
    EXPECT_FALSE(desktop.window_rect());
    EXPECT_FALSE(desktop.client_rect());
    EXPECT_FALSE(desktop.client_to_screen(Point{1, 1}));
    EXPECT_FALSE(desktop.window_placement());
    EXPECT_FALSE(desktop.set_window_placement(WindowPlacement{}));
    EXPECT_FALSE(desktop.set_window_pos(ZOrder::None, Rect{0, 0, 10, 10}, swp::NoZOrder));
    EXPECT_FALSE(desktop.is_zoomed());
    // There is no optional here; 0 stands for the failure, as no living window has a DPI of 0.
    EXPECT_EQ(desktop.window_dpi(), 0u);
    EXPECT_FALSE(desktop.monitor_from_window(MonitorFallback::Null));
    // The dropped calls do nothing and do not crash.
    desktop.set_style(WindowStyle::Popup);
    desktop.show(ShowCommand::Show);
    desktop.set_title("x");
    desktop.reload_icons(96);
    desktop.validate_paint();
    desktop.post_close();
    desktop.destroy_window();
}

} // namespace
} // namespace ls

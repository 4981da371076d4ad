// lumastrand.exe started as a user starts it, with its own LOCALAPPDATA, found
// by its window class and driven by keys posted to its window; then closed with
// WM_CLOSE. What the window procedure does is seen from outside: the window's
// style and rectangle, and the settings file written at the close.
//
// Wine 10 stubs IDXGISwapChain2::SetMaximumFrameLatency, so the render thread
// never gets a renderer there and keeps retrying; the window, the keys, the
// timer and the close sequence do not depend on it. There are no capture
// devices under Wine either, so the title is the program's name alone and the
// client area stays black. Pictures of the window, framed and in full screen,
// stay beside the test program as app_window*.bmp.

#include "base/utf.h"
#include "base/win/win32.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ls {
namespace {

constexpr DWORD start_bound_ms = 30000;
constexpr DWORD end_bound_ms = 20000;

std::wstring wide(const std::string& text) {
    const std::u16string w = utf8_to_utf16(text);
    return std::wstring(w.begin(), w.end());
}

// A path as the build wrote it: a Linux path, which Wine reaches as Z:.
std::wstring windows_path(std::string path) {
    if (!path.empty() && path[0] == '/') {
        for (char& c : path) c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
    return wide(path);
}

// This process's environment with LOCALAPPDATA replaced.
std::vector<wchar_t> environment_with(const std::wstring& local_app_data) {
    std::vector<wchar_t> block;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* at = strings; at != nullptr && *at != L'\0'; at += wcslen(at) + 1) {
        const std::wstring entry = at;
        if (_wcsnicmp(entry.c_str(), L"LOCALAPPDATA=", 13) == 0) continue;
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    }
    if (strings != nullptr) FreeEnvironmentStringsW(strings);
    const std::wstring ours = L"LOCALAPPDATA=" + local_app_data;
    block.insert(block.end(), ours.begin(), ours.end());
    block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

struct WindowSearch {
    DWORD process_id = 0;
    HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    wchar_t name[64] = {};
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->process_id && GetClassNameW(window, name, 64) > 0 &&
        std::wstring(name) == L"CaptureVorschauFenster") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Polls until the condition holds or the bound passes; true when it held.
template <typename Condition> bool wait_until(Condition condition, DWORD bound_ms = 10000) {
    for (DWORD waited = 0; waited < bound_ms; waited += 20) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

RECT window_rect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool same_rect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string rect_text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

LONG_PTR style_of(HWND window) { return GetWindowLongPtrW(window, GWL_STYLE); }
LONG_PTR ex_style_of(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); }

// A key as the system delivers it: WM_KEYDOWN, or WM_SYSKEYDOWN with Alt held
// (context bit 29).
void post_key(HWND window, WPARAM key, bool alt = false) {
    const LPARAM lparam = 1 | (alt ? (LPARAM{1} << 29) : 0);
    ASSERT_TRUE(PostMessageW(window, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, lparam)) << GetLastError();
}

// The window as the virtual display shows it, frame included, as a 24-bit BMP
// beside the test program. Wine's screen DC reads back black outside a
// virtual desktop, so the copy comes from the window's own DC.
void save_screenshot(HWND window, const std::filesystem::path& file) {
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return;
    HDC source = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        GdiFlush();
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD image_size = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER header{};
        header.bfType = 0x4D42;
        header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        header.bfSize = header.bfOffBits + image_size;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&header), sizeof(header));
        out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
        out.write(static_cast<const char*>(bits), image_size);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, source);
}

class AppWindow : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::path(LS_TEST_OUTPUT) / "app_localappdata";
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        std::filesystem::create_directories(folder_);
    }

    void TearDown() override {
        if (process_.hProcess != nullptr) {
            // A failed check left the program running: it must not outlive the test.
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }

    std::filesystem::path settings_file() const { return folder_ / "app.lumastrand" / "einstellungen.json"; }

    // Starts the program and finds its window; nullptr when either failed.
    HWND start() {
        std::wstring line = L"\"" + windows_path(LS_PROGRAM) + L"\"";
        std::vector<wchar_t> environment = environment_with(windows_path(folder_.string()));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                            environment.data(), nullptr, &startup, &process_);
        EXPECT_TRUE(started) << GetLastError();
        if (!started) return nullptr;
        WindowSearch search{process_.dwProcessId, nullptr};
        wait_until(
            [&] {
                EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr && IsWindowVisible(search.found);
            },
            start_bound_ms);
        EXPECT_NE(search.found, nullptr) << "no visible window of class CaptureVorschauFenster";
        return search.found;
    }

    // WM_CLOSE, then the process ends by itself within the bound (the close
    // sequence joins every worker before the entry returns); its exit code.
    DWORD close(HWND window) {
        EXPECT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
        EXPECT_EQ(WaitForSingleObject(process_.hProcess, end_bound_ms), WAIT_OBJECT_0)
            << "the program did not end after WM_CLOSE";
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process_.hProcess, &code);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
        process_ = PROCESS_INFORMATION{};
        return code;
    }

    std::filesystem::path folder_;
    PROCESS_INFORMATION process_{};
};

TEST_F(AppWindow, KeysChangeTheWindowAndTheSavedSettings) {
    const HWND window = start();
    ASSERT_NE(window, nullptr);

    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    EXPECT_EQ(std::wstring(title), L"Lumastrand");
    EXPECT_TRUE(style_of(window) & WS_CAPTION);
    EXPECT_FALSE(ex_style_of(window) & WS_EX_TOPMOST);
    Sleep(500); // the first paint of frame and client
    save_screenshot(window, std::filesystem::path(LS_TEST_OUTPUT) / "app_window.bmp");

    const RECT framed = window_rect(window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));

    // F: a popup covering the whole monitor; Esc: the framed window where it was.
    post_key(window, 'F');
    EXPECT_TRUE(wait_until([&] { return (style_of(window) & WS_POPUP) && same_rect(window_rect(window), monitor.rcMonitor); }))
        << rect_text(window_rect(window)) << " style " << std::hex << style_of(window);
    EXPECT_FALSE(style_of(window) & WS_CAPTION);
    save_screenshot(window, std::filesystem::path(LS_TEST_OUTPUT) / "app_window_fullscreen.bmp");
    post_key(window, VK_ESCAPE);
    EXPECT_TRUE(wait_until([&] { return (style_of(window) & WS_CAPTION) && same_rect(window_rect(window), framed); }))
        << rect_text(window_rect(window)) << " expected " << rect_text(framed);
    EXPECT_FALSE(style_of(window) & WS_POPUP);

    // Alt+Enter arrives as WM_SYSKEYDOWN and switches just the same, both ways.
    post_key(window, VK_RETURN, true);
    EXPECT_TRUE(wait_until([&] { return (style_of(window) & WS_POPUP) != 0; }));
    post_key(window, VK_RETURN, true);
    EXPECT_TRUE(wait_until([&] { return (style_of(window) & WS_CAPTION) && same_rect(window_rect(window), framed); }))
        << rect_text(window_rect(window));

    // T: always on top.
    post_key(window, 'T');
    EXPECT_TRUE(wait_until([&] { return (ex_style_of(window) & WS_EX_TOPMOST) != 0; }));

    // Volume from 100 %: down, down, up gives 95 %; I and M switch on.
    post_key(window, VK_DOWN);
    post_key(window, VK_DOWN);
    post_key(window, VK_UP);
    post_key(window, 'I');
    post_key(window, 'M');

    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(window, &placement));

    EXPECT_EQ(close(window), 0u);

    ASSERT_TRUE(std::filesystem::exists(settings_file()));
    const Settings saved = load_settings(settings_file());
    EXPECT_FLOAT_EQ(saved.volume, 0.95f);
    EXPECT_TRUE(saved.muted);
    EXPECT_TRUE(saved.info);
    EXPECT_TRUE(saved.topmost);
    EXPECT_FALSE(saved.fullscreen);
    EXPECT_EQ(saved.hint_shown, 1u);
    ASSERT_TRUE(saved.window.has_value());
    const RECT& normal = placement.rcNormalPosition;
    const std::array<std::int32_t, 4> expected{normal.left, normal.top, normal.right - normal.left,
                                               normal.bottom - normal.top};
    EXPECT_EQ(*saved.window, expected);
    EXPECT_GT((*saved.window)[2], 0);
    EXPECT_GT((*saved.window)[3], 0);
}

TEST_F(AppWindow, StartsWhereTheSavedSettingsSay) {
    // Saved in full screen and on top, from a framed window at (200, 150), 700 x 450.
    Settings before;
    before.window = std::array<std::int32_t, 4>{200, 150, 700, 450};
    before.fullscreen = true;
    before.topmost = true;
    before.volume = 0.5f;
    before.hint_shown = 4;
    std::filesystem::create_directories(settings_file().parent_path());
    ASSERT_TRUE(save_settings(settings_file(), before));

    const HWND window = start();
    ASSERT_NE(window, nullptr);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    EXPECT_TRUE(wait_until([&] { return (style_of(window) & WS_POPUP) && same_rect(window_rect(window), monitor.rcMonitor); }))
        << rect_text(window_rect(window));
    EXPECT_TRUE(ex_style_of(window) & WS_EX_TOPMOST);

    // Esc leaves full screen onto the saved window, still on top.
    post_key(window, VK_ESCAPE);
    const RECT saved_rect{200, 150, 900, 600};
    EXPECT_TRUE(wait_until([&] { return (style_of(window) & WS_CAPTION) && same_rect(window_rect(window), saved_rect); }))
        << rect_text(window_rect(window));
    EXPECT_TRUE(ex_style_of(window) & WS_EX_TOPMOST);

    EXPECT_EQ(close(window), 0u);
    const Settings after = load_settings(settings_file());
    EXPECT_EQ(after.window, before.window);
    EXPECT_FALSE(after.fullscreen);
    EXPECT_TRUE(after.topmost);
    EXPECT_FLOAT_EQ(after.volume, 0.5f);
    EXPECT_EQ(after.hint_shown, 5u);
}

} // namespace
} // namespace ls

#include "main/win/startup_win.h"

#include "main/startup.h"

#include <mfapi.h>

namespace ls {

std::uint16_t system_ui_language() { return GetUserDefaultUILanguage(); }

namespace win {
namespace {

static_assert(MF_VERSION == 0x00020070, "Media Foundation is started with the Windows 7 and later API version");

void start_media_foundation() { static_cast<void>(MFStartup(MF_VERSION, MFSTARTUP_FULL)); }

} // namespace

std::u16string process_command_line() {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const wchar_t* line = GetCommandLineW();
    if (line == nullptr) {
        return {};
    }
    const std::wstring_view view(line);
    return std::u16string(view.begin(), view.end());
}

void prepare_console_mode() {
    // Without a parent console the output goes nowhere visible; the mode runs anyway.
    static_cast<void>(AttachConsole(ATTACH_PARENT_PROCESS));
    static_cast<void>(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    start_media_foundation();
}

void prepare_normal_mode() {
    // The manifest asks for the same; the call covers a launch that ignores it.
    static_cast<void>(SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2));
    static_cast<void>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    start_media_foundation();
}

void publish_window_size(SharedState& shared, HWND window) {
    RECT rect{};
    if (GetClientRect(window, &rect) == FALSE) {
        rect = RECT{};
    }
    const ClientRect client{static_cast<std::int32_t>(rect.left), static_cast<std::int32_t>(rect.top),
                            static_cast<std::int32_t>(rect.right), static_cast<std::int32_t>(rect.bottom)};
    shared.publish_window_size(client, GetDpiForWindow(window));
}

} // namespace win
} // namespace ls

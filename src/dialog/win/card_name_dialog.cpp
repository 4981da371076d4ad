/*
 * Asks for a card name in a window with its own message loop and returns only when that loop has
 * ended. The window procedure does no work beyond recording the outcome in a per-thread variable,
 * which the loop tests after each message. The window therefore still exists when the loop ends,
 * so the field can be read before everything is torn down. The owner is disabled during the loop
 * and must be enabled again before the dialog is destroyed.
 */
#include "dialog/win/card_name_dialog.h"

#include "base/utf.h"
#include "dialog/card_name.h"
#include "texts/texts.h"

#include <dwmapi.h>

#include <string>

namespace ls::win {
namespace {

constexpr DWORD dark_mode_attribute = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE, newer than these headers

enum class DialogResult { Pending, Accepted, Cancelled };
// Links dialog_procedure, which has no other channel to the caller, with the loop in
// ask_card_name. Being per thread, it requires both to run on the same one.
thread_local DialogResult dialog_result = DialogResult::Pending;

LRESULT CALLBACK dialog_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        // Enter and Escape arrive here as well, because IsDialogMessageW turns them into IDOK and
        // IDCANCEL commands. Notifications from the edit field carry another id and change
        // nothing.
        if (LOWORD(wparam) == IDOK) dialog_result = DialogResult::Accepted;
        if (LOWORD(wparam) == IDCANCEL) dialog_result = DialogResult::Cancelled;
        return 0;
    case WM_CLOSE:
        dialog_result = DialogResult::Cancelled; // the window goes when the loop ends
        return 0;
    default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

void register_class(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = dialog_procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour given as a class brush must be its index plus one, so that index 0 differs
    // from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = card_name_class;
    static_cast<void>(RegisterClassExW(&wc)); // already registered on later openings
}

// Both style values go to the frame calculation and to the window creation; if the two differed,
// the client area would not have the layout's size.
constexpr DWORD dialog_ex_style = WS_EX_DLGMODALFRAME;
constexpr DWORD dialog_style = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_DLGFRAME;

HWND make_control(HWND parent, const wchar_t* cls, int id, DWORD style, const DialogBox& box, const std::string& text,
                  HINSTANCE instance, HFONT font) {
    // For a child window the menu parameter carries the control id, which WM_COMMAND later reports
    // in the low word of wparam.
    const HWND control = CreateWindowExW(0, cls, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, box.x, box.y,
                                         box.width, box.height, parent,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    // Controls do not take over a font from their parent; without this message they draw in the
    // old system font.
    if (control != nullptr && font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return control;
}

// The caller owns the returned font and has to delete it. Null means the metrics or the font could
// not be had, and the controls then keep their default font.
HFONT message_font(UINT dpi) {
    static_assert(sizeof(NONCLIENTMETRICSW) == 504, "the structure with iPaddedBorderWidth");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0, dpi)) return nullptr;
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

} // namespace

std::optional<std::string> ask_card_name(HWND owner, const std::string& windows_name, const std::string& own_name,
                                         bool dark) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    register_class(instance);

    const DialogLayout layout = dialog_layout(owner != nullptr ? GetDpiForWindow(owner) : 96);
    RECT outer{0, 0, layout.client_width, layout.client_height};
    // Grows the client size to the outer size that CreateWindowExW expects. Left and top come back
    // negative, which is why width and height are taken as differences. If the call fails, the
    // client size serves as the outer size.
    if (!AdjustWindowRectExForDpi(&outer, dialog_style, FALSE, dialog_ex_style, layout.dpi)) {
        outer = RECT{0, 0, layout.client_width, layout.client_height};
    }
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    RECT owner_rect{};
    if (owner == nullptr || !GetWindowRect(owner, &owner_rect)) owner_rect = RECT{};
    const DialogOrigin origin = dialog_origin(owner_rect.left, owner_rect.top, owner_rect.right - owner_rect.left,
                                              owner_rect.bottom - owner_rect.top, width, height);

    const HWND dialog = CreateWindowExW(dialog_ex_style, card_name_class, widen(text(TextKey::dialog_title)).c_str(),
                                        dialog_style, origin.x, origin.y, width, height, owner, nullptr, instance,
                                        nullptr);
    // Leaving here needs no undoing, since the owner is not yet disabled and no font has been
    // made.
    if (dialog == nullptr) return std::nullopt;
    const BOOL dark_value = dark ? TRUE : FALSE;
    // The result is dropped because the dark title bar is cosmetic; a system that does not know
    // the attribute shows the usual one.
    static_cast<void>(DwmSetWindowAttribute(dialog, dark_mode_attribute, &dark_value, sizeof(dark_value)));

    const HFONT font = message_font(layout.dpi);
    make_control(dialog, L"STATIC", -1, 0, layout.prompt, fill(text(TextKey::dialog_prompt), windows_name), instance, font);
    const HWND field = make_control(dialog, L"EDIT", dialog_field_id, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                                    layout.field, own_name, instance, font);
    make_control(dialog, L"BUTTON", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, layout.ok, std::string(text(TextKey::dialog_ok)),
                 instance, font);
    make_control(dialog, L"BUTTON", IDCANCEL, WS_TABSTOP, layout.cancel, std::string(text(TextKey::dialog_cancel)),
                 instance, font);

    // The range 0 to -1 selects the whole text, so typing replaces the present name at once.
    if (field != nullptr) SendMessageW(field, EM_SETSEL, 0, -1);
    if (owner != nullptr) EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    if (field != nullptr) SetFocus(field);

    // An earlier opening leaves its outcome behind; without this reset the loop would end before
    // its first message.
    dialog_result = DialogResult::Pending;
    MSG msg{};
    while (dialog_result == DialogResult::Pending) {
        // No window filter, so messages for the thread's other windows, such as paints of the
        // disabled owner, are still dispatched from here.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The quit belongs to the main loop: hand it on once the dialog is gone.
            dialog_result = DialogResult::Cancelled;
            break;
        }
        // An error leaves no new message to dispatch, so the dialog ends as cancelled instead of
        // looping on the old one.
        if (got == -1) {
            dialog_result = DialogResult::Cancelled;
            break;
        }
        // Handles Tab, Enter and Escape for the controls. A message it has processed must not be
        // dispatched a second time.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    const bool quit = msg.message == WM_QUIT;

    std::optional<std::string> name;
    if (dialog_result == DialogResult::Accepted) {
        std::wstring typed;
        if (field != nullptr) {
            const int length = GetWindowTextLengthW(field);
            if (length > 0) {
                // One extra place takes the terminator that GetWindowTextW writes. The reported
                // length can exceed the real one, so the second resize keeps just the characters
                // copied.
                typed.resize(static_cast<std::size_t>(length) + 1);
                const int copied = GetWindowTextW(field, typed.data(), length + 1);
                typed.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
            }
        }
        // On Windows wchar_t is a 16-bit UTF-16 unit, hence the view as char16_t. An empty field
        // still sets name, to an empty string, which callers can tell apart from a cancel.
        name = card_name_from_field(std::u16string_view(reinterpret_cast<const char16_t*>(typed.data()), typed.size()));
    }

    // Enabled before the dialog goes: a disabled owner cannot be activated, and Windows would
    // bring another program's window to the front.
    if (owner != nullptr) EnableWindow(owner, TRUE);
    DestroyWindow(dialog);
    // The controls use this font until they are destroyed with the dialog, so it is deleted
    // afterwards.
    if (font != nullptr) DeleteObject(font);
    if (owner != nullptr) SetForegroundWindow(owner);
    if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
    return name;
}

} // namespace ls::win

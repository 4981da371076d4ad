// The card name dialog under its own modal loop, driven by a thread timer that
// acts on the open dialog the way a user would.

#include "dialog/win/card_name_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace ls {
namespace {

// What the timer does once the dialog is open; it runs inside the dialog's loop.
std::function<void(HWND dialog)> on_open;
// Makes the timer act once per dialog. A test that opens a second dialog must clear it first.
// These are globals because a timer callback takes no pointer of the caller's.
bool acted = false;
bool owner_was_disabled = false;
HWND owner_window = nullptr;
std::wstring field_at_open;
DWORD selection_at_open = 0;

// Runs on the test's own thread, called while the dialog's loop dispatches messages, so the shared
// variables need no lock. Until the dialog is visible it does nothing and waits for the next tick.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    if (acted) return;
    const HWND dialog = FindWindowW(win::card_name_class, nullptr);
    if (dialog == nullptr || !IsWindowVisible(dialog)) return;
    // Set before the action, so that a tick arriving during it does not act again. The state below
    // is recorded first because the action changes the text and may close the dialog.
    acted = true;
    owner_was_disabled = !IsWindowEnabled(owner_window);
    wchar_t buffer[256] = {};
    GetWindowTextW(GetDlgItem(dialog, 100), buffer, 255);
    field_at_open = buffer;
    // The message returns the selection packed, start in the low word and end in the high word.
    selection_at_open = static_cast<DWORD>(SendMessageW(GetDlgItem(dialog, 100), EM_GETSEL, 0, 0));
    on_open(dialog);
}

class CardNameDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The owner must exist before the timer starts, since the callback reads it. STATIC is a
        // system class and needs no registration.
        owner_window = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800, 500,
                                       nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_window, nullptr);
        acted = false;
        timer = SetTimer(nullptr, 0, 20, tick);
        ASSERT_NE(timer, 0u);
    }
    void TearDown() override {
        // Zero means that the timer was never created or that the test already stopped it.
        if (timer != 0) KillTimer(nullptr, timer);
        DestroyWindow(owner_window);
    }
    // Blocks until the dialog closes, so the action must be set before the call. An empty optional
    // means cancelled, an empty string means accepted without a name.
    std::optional<std::string> ask(const std::string& own) {
        return win::ask_card_name(owner_window, "USB Video", own, true);
    }
    UINT_PTR timer = 0;
};

void type(HWND dialog, const wchar_t* text) { SetWindowTextW(GetDlgItem(dialog, 100), text); }

TEST_F(CardNameDialog, OkTakesTheTrimmedText) {
    on_open = [](HWND dialog) {
        type(dialog, L"  Konsole \u00C4  ");
        // Posted, not sent: the callback returns first, and the dialog's loop then handles the
        // command like a click.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
    EXPECT_EQ(ask("Alt"), "Konsole \xC3\x84");
    EXPECT_TRUE(acted);
    EXPECT_TRUE(owner_was_disabled);
    EXPECT_TRUE(IsWindowEnabled(owner_window));
    EXPECT_EQ(field_at_open, L"Alt");
    EXPECT_EQ(selection_at_open, MAKELONG(0, 3)); // the whole own name selected
    EXPECT_EQ(FindWindowW(win::card_name_class, nullptr), nullptr);
}

// No OK command is posted here. The key goes to the edit control, which has the focus when a user
// types, so the dialog's own key handling has to turn it into an accept.
TEST_F(CardNameDialog, EnterInTheFieldAccepts) {
    on_open = [](HWND dialog) {
        type(dialog, L"Kamera");
        const HWND field = GetDlgItem(dialog, 100);
        PostMessageW(field, WM_KEYDOWN, VK_RETURN, 0);
    };
    EXPECT_EQ(ask(""), "Kamera");
}

TEST_F(CardNameDialog, CancelAndCloseGiveNothing) {
    on_open = [](HWND dialog) {
        type(dialog, L"egal");
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ(ask("Alt"), std::nullopt);
    // Without this the timer would ignore the second dialog, nobody would close it and the call
    // would not return.
    acted = false;
    on_open = [](HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); };
    EXPECT_EQ(ask("Alt"), std::nullopt);
    EXPECT_TRUE(acted);
    EXPECT_TRUE(IsWindowEnabled(owner_window));
}

TEST_F(CardNameDialog, BlankTextIsAnEmptyName) {
    on_open = [](HWND dialog) {
        type(dialog, L"    ");
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
    // OK on blanks gives an empty string, which differs from the empty optional of a cancel.
    EXPECT_EQ(ask("Alt"), std::string());
}

// A quit message received by the modal loop would be lost to the program's main loop. The dialog
// must therefore close as cancelled and post the quit again with its exit code, here 7.
TEST_F(CardNameDialog, AQuitCancelsAndIsKeptForTheMainLoop) {
    on_open = [](HWND) { PostQuitMessage(7); };
    EXPECT_EQ(ask("Alt"), std::nullopt);
    KillTimer(nullptr, timer); // else its messages keep the queue from running dry
    timer = 0;
    MSG msg{};
    const bool quit = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    if (quit) {
        EXPECT_EQ(msg.wParam, 7u);
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(FindWindowW(win::card_name_class, nullptr), nullptr);
}

} // namespace
} // namespace ls

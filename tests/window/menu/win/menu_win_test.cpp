// The Win32 menu made from the model, read back item by item.

#include "window/win/menu_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ls {
namespace {

// What GetMenuItemInfoW reports for the item at a position.
struct ReadItem {
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    HMENU sub = nullptr;
    std::string text;
};

// Positions are used because separators and submenus cannot be told apart by id. The failure check
// does not end the test; the caller then compares whatever was read.
ReadItem read_item(HMENU menu, int position) {
    wchar_t buffer[512] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = buffer;
    // One less than the buffer, which is zeroed, so the text handed to win::narrow ends in a zero
    // even at full length.
    info.cch = 511;
    EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) << position;
    return ReadItem{info.fType, info.fState, info.wID, info.hSubMenu, win::narrow(buffer)};
}

// Compares the handle with the model, submenus included.
void expect_same(HMENU menu, const std::vector<MenuItem>& items, const std::string& where) {
    // ASSERT leaves just this call. When a submenu differs in length, the caller goes on with its
    // next item.
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(items.size())) << where;
    for (std::size_t n = 0; n < items.size(); ++n) {
        const MenuItem& want = items[n];
        const ReadItem got = read_item(menu, static_cast<int>(n));
        const std::string at = where + "/" + std::to_string(n) + " " + want.text;
        if (want.kind == MenuItem::Kind::Separator) {
            EXPECT_TRUE(got.type & MFT_SEPARATOR) << at;
            continue;
        }
        EXPECT_EQ(got.text, want.text) << at;
        EXPECT_EQ((got.state & MFS_GRAYED) != 0, want.grey) << at;
        if (want.kind == MenuItem::Kind::Submenu) {
            ASSERT_NE(got.sub, nullptr) << at;
            expect_same(got.sub, want.children, at);
            continue;
        }
        EXPECT_EQ(got.sub, nullptr) << at;
        if (want.kind == MenuItem::Kind::Command) {
            EXPECT_EQ(got.id, want.id) << at;
            EXPECT_EQ((got.state & MFS_CHECKED) != 0, want.checked) << at;
            // The radio flag is expected on a checked item alone; an unchecked radio item must
            // come back without it.
            EXPECT_EQ((got.type & MFT_RADIOCHECK) != 0, want.radio && want.checked) << at;
        }
    }
}

// Fills the snapshot so that separators, commands, hints and nested submenus appear. One input
// name is not plain ASCII, which tests the text conversion in both directions.
MenuSnapshot full_snapshot() {
    MenuSnapshot s;
    s.device = CaptureDevice{"Pro Capture", "\\\\?\\PCI#VEN_1CD7&DEV_0010"};
    s.current_device = s.device->link;
    s.devices = {*s.device, {"USB Video", "\\\\?\\usb#x"}};
    s.formats = {NativeFormat{fourcc_subtype(fourcc('N', 'V', '1', '2')), 1920, 1080, 60, 1, 0, 0},
                 NativeFormat{fourcc_subtype(fourcc('Y', 'U', 'Y', '2')), 1280, 720, 30, 1, 0, 0}};
    s.current = s.formats[0];
    s.direct = DirectStatus::no(DirectReason::NoSignal);
    s.inputs = {{"{in}", "Line In \xC3\xBC"}};
    s.outputs = {{"{out}", "Speakers"}};
    s.settings.audio_output = "{out}";
    s.settings.devices["\\\\?\\pci#ven_1cd7&dev_0010"].aspect = AspectChoice::Fill;
    s.tearing_supported = true;
    s.volume = 0.5f;
    return s;
}

TEST(MenuWin, HandleHoldsWhatTheModelSays) {
    for (const Language language : {Language::German, Language::English}) {
        const MenuModel model = build_menu(full_snapshot(), language);
        const HMENU menu = win::create_menu_handle(model.items);
        ASSERT_NE(menu, nullptr);
        expect_same(menu, model.items, language == Language::German ? "de" : "en");
        EXPECT_TRUE(DestroyMenu(menu));
    }
}

// Counts the handles made and fails the one chosen.
std::vector<HMENU> made;
int fail_at = -1;
// The number of handles made so far is the index of the next one, so fail_at = 5 fails the sixth
// call. A failure adds nothing to made, so later calls would fail too; -1 never matches. Clear
// made before each run.
HMENU counting_popup() {
    if (static_cast<int>(made.size()) == fail_at) return nullptr;
    const HMENU menu = CreatePopupMenu();
    made.push_back(menu);
    return menu;
}

TEST(MenuWin, ASubmenuThatCannotBeMadeLeavesNoMenu) {
    const MenuModel model = build_menu(full_snapshot(), Language::German);
    made.clear();
    fail_at = -1;
    const HMENU whole = win::create_menu_handle(model.items, &counting_popup);
    ASSERT_NE(whole, nullptr);
    const std::size_t handles = made.size();
    // The first run succeeds and counts the popups. More than 8 means that the indexes 0, 1, 5 and
    // the last one are distinct and reached.
    EXPECT_GT(handles, 8u);
    DestroyMenu(whole);

    for (const int failing : {0, 1, 5, static_cast<int>(handles) - 1}) {
        made.clear();
        fail_at = failing;
        EXPECT_EQ(win::create_menu_handle(model.items, &counting_popup), nullptr) << failing;
        // Windows destroys attached submenus together with their parent, but one not yet attached
        // needs its own DestroyMenu. Checking the recorded handles covers both kinds.
        for (const HMENU h : made) EXPECT_FALSE(IsMenu(h)) << failing << " left a menu behind";
    }
    fail_at = -1;
}

} // namespace
} // namespace ls

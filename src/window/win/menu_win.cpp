/*
 * Turns a tree of menu items into Win32 popup menus and runs one complete menu session: snapshot,
 * model, handle, display, command. The handles are built depth first, and a submenu belongs to its
 * parent only once it has been appended, so until then the building code must destroy it itself.
 * The menu handle is gone before the chosen command runs; only the snapshot and the model are
 * carried over to it.
 */
#include "window/win/menu_win.h"

#include "texts/texts.h"

#include <shellapi.h>

#include <filesystem>
#include <system_error>

namespace ls::win {
namespace {

// False when a menu handle could not be made; the menu is then destroyed by the caller.
bool append_items(HMENU menu, const std::vector<MenuItem>& items, PopupCreator create) {
    for (const MenuItem& item : items) {
        const std::wstring text = widen(item.text);
        switch (item.kind) {
        case MenuItem::Kind::Separator: static_cast<void>(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr)); break;
        case MenuItem::Kind::Label: static_cast<void>(AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, text.c_str())); break;
        case MenuItem::Kind::Command: {
            UINT flags = MF_STRING;
            if (item.checked) flags |= MF_CHECKED;
            if (item.grey) flags |= MF_GRAYED;
            // A failed append leaves the switch, so the radio mark below is never applied to an
            // item that is not there.
            if (!AppendMenuW(menu, flags, item.id, text.c_str())) break;
            // A checked group item becomes a radio item: the bullet instead of the tick.
            if (item.radio && item.checked) static_cast<void>(CheckMenuRadioItem(menu, item.id, item.id, item.id, MF_BYCOMMAND));
            break;
        }
        case MenuItem::Kind::Submenu: {
            const HMENU sub = create();
            if (sub == nullptr) return false;
            if (!append_items(sub, item.children, create)) {
                // This submenu is not yet attached, so destroying the parent would not reach it.
                // If a handle fails two levels down, each level frees its own submenu here and
                // create_menu_handle frees the root.
                DestroyMenu(sub);
                return false;
            }
            const UINT flags = MF_STRING | MF_POPUP | (item.grey ? MF_GRAYED : 0u);
            // Once appended the submenu belongs to the menu; otherwise it goes here.
            if (!AppendMenuW(menu, flags, reinterpret_cast<UINT_PTR>(sub), text.c_str())) DestroyMenu(sub);
            break;
        }
        }
    }
    return true;
}

} // namespace

HMENU create_menu_handle(const std::vector<MenuItem>& items, PopupCreator create) {
    const HMENU menu = create();
    if (menu == nullptr) return nullptr;
    if (!append_items(menu, items, create)) {
        DestroyMenu(menu); // takes the appended submenus with it
        return nullptr;
    }
    return menu;
}

void open_context_menu(HWND window, WindowContext& context, Desktop& desktop, const MenuSources& sources,
                       const MenuServices& services) {
    // The same snapshot builds the menu and runs the command, so the choice is resolved against
    // the lists the user saw, even if a device vanished meanwhile.
    MenuSnapshot snapshot = take_menu_snapshot(context, sources.devices ? sources.devices() : std::vector<CaptureDevice>{},
                                               sources.inputs ? sources.inputs() : std::vector<SoundEndpoint>{},
                                               sources.outputs ? sources.outputs() : std::vector<SoundEndpoint>{});
    const MenuModel model = build_menu(snapshot, language());
    const HMENU menu = create_menu_handle(model.items);
    if (menu == nullptr) return;
    POINT cursor{};
    static_cast<void>(GetCursorPos(&cursor));
    // Without the foreground, a popup menu may stay open when the user clicks elsewhere.
    static_cast<void>(SetForegroundWindow(window));
    // TPM_RETURNCMD makes the call wait and return the chosen id instead of posting WM_COMMAND; 0
    // means dismissed or failed, so a command needs a nonzero id.
    const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window, nullptr);
    DestroyMenu(menu);
    if (chosen <= 0) return;
    run_menu_command(context, desktop, snapshot, model, static_cast<std::uint32_t>(chosen), now(), services);
}

void open_folder(HWND window, const std::string& folder) {
    const std::wstring path = widen(folder);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path), ignored);
    static_cast<void>(ShellExecuteW(window, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

} // namespace ls::win

#pragma once
// Carrying out the command the context menu returned. The command looks its
// entry up in the snapshot and model the menu was built from; a number that
// matches no item of them does nothing.
//
// UI thread only, after the menu is gone: no lock is held across a call into
// another thread's channel or into the desktop.

#include "base/clock.h"
#include "window/desktop.h"
#include "window/menu_model.h"
#include "window/window_context.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ls {

// The screenshot folder (UTF-8), when it can be determined. Stands in until the
// screenshot module provides the folder; answers nothing for now.
std::optional<std::string> menu_screenshot_folder();

// What the commands reach besides the shared records and the desktop.
struct MenuServices {
    // The card name dialog: the entered name (trimmed, cut) or nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& windows_name, const std::string& own_name)> ask_card_name;
    // The screenshot folder, when it can be determined.
    std::function<std::optional<std::string>()> screenshot_folder = menu_screenshot_folder;
    // Creates the folder with its parents (a failure is ignored) and opens it in the shell.
    std::function<void(const std::string& folder)> open_folder;
    // The housekeeping tick, run at once after a new card name (so the title shows it).
    std::function<void()> housekeeping;
};

// Sets the new own name of the device with this link: stored when not blank,
// cleared otherwise (an entry left at all defaults is removed); the title is
// written anew at the next tick.
void store_card_name(WindowContext& context, const std::string& link, const std::string& name, TimePoint now);

// Carries out command id. The per-device commands act only while the device
// the menu showed is still the one shown.
void run_menu_command(WindowContext& context, Desktop& desktop, const MenuSnapshot& snapshot, const MenuModel& model,
                      std::uint32_t id, TimePoint now, const MenuServices& services);

} // namespace ls

#pragma once
// The context menu on Win32: the HMENU built from the menu model, shown with
// TrackPopupMenu at the cursor, destroyed, and the chosen command carried out.
// UI thread only.

#include "base/win/win32.h"
#include "audio/sound_types.h"
#include "capture/capture_types.h"
#include "window/desktop.h"
#include "window/menu_commands.h"
#include "window/menu_model.h"
#include "window/window_context.h"

#include <functional>
#include <string>
#include <vector>

namespace ls::win {

// Freshly enumerated at every opening; an absent function or a failed
// enumeration gives an empty list.
struct MenuSources {
    std::function<std::vector<CaptureDevice>()> devices;
    std::function<std::vector<SoundEndpoint>()> inputs;
    std::function<std::vector<SoundEndpoint>()> outputs;
};

// Makes one (sub)menu handle; CreatePopupMenu in the program, a failing one in tests.
using PopupCreator = HMENU (*)();

// The popup menu of the items, or null when a menu handle cannot be made; then
// every handle made so far is destroyed again. An item that cannot be added is
// left out and the rest is built. The caller destroys the result.
HMENU create_menu_handle(const std::vector<MenuItem>& items, PopupCreator create = &CreatePopupMenu);

// Builds, shows and destroys the menu, then carries out the chosen command.
void open_context_menu(HWND window, WindowContext& context, Desktop& desktop, const MenuSources& sources,
                       const MenuServices& services);

// Creates the folder with its parents (a failure is ignored) and opens it in
// the shell, owned by the window.
void open_folder(HWND window, const std::string& folder);

} // namespace ls::win

#pragma once
// The card name dialog on Win32: class "EingabeFenster", four plain controls
// in the message font of the main window's DPI, a dark title bar when asked,
// and its own modal loop with the main window disabled. UI thread only.

#include "base/win/win32.h"

#include <optional>
#include <string>

namespace ls::win {

inline constexpr const wchar_t* card_name_class = L"EingabeFenster";

// Shows the dialog over the owner and waits for it. The entered name (trimmed,
// at most 60 scalar values, possibly empty) when accepted; nothing when
// cancelled, closed, or when the window cannot be made. A quit message that
// arrives meanwhile cancels the dialog and is posted again, so the main
// message loop still ends.
std::optional<std::string> ask_card_name(HWND owner, const std::string& windows_name, const std::string& own_name,
                                         bool dark);

} // namespace ls::win

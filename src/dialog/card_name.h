#pragma once
// The card name dialog "EingabeFenster" in portable terms: its layout at the
// main window's DPI, its place over the main window, and what becomes of the
// text the user typed. Plain functions; the controls are in dialog/win.

#include <cstdint>
#include <string>
#include <string_view>

namespace ls {

// A rectangle as CreateWindowExW takes it.
struct DialogBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const DialogBox&) const = default;
};

struct DialogLayout {
    std::uint32_t dpi = 96;
    std::int32_t client_width = 0;
    std::int32_t client_height = 0;
    DialogBox prompt;
    DialogBox field;
    DialogBox ok;
    DialogBox cancel;
};

// Control ids (the buttons are IDOK and IDCANCEL).
inline constexpr int dialog_field_id = 100;
// Names are kept to this many Unicode scalar values.
inline constexpr std::size_t max_card_name = 60;

// DIPs to pixels: value × dpi / 96, truncated; a DPI below 97 counts as 96.
std::int32_t dialog_scale(std::int32_t value, std::uint32_t dpi);
// The layout of the 440 × 132 DIP dialog at the window's DPI (0 when unknown).
DialogLayout dialog_layout(std::uint32_t window_dpi);

// Top left of the dialog over the owner window: centred across, in the upper
// third down (integer division toward zero).
struct DialogOrigin {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const DialogOrigin&) const = default;
};
DialogOrigin dialog_origin(std::int32_t owner_left, std::int32_t owner_top, std::int32_t owner_width,
                           std::int32_t owner_height, std::int32_t dialog_width, std::int32_t dialog_height);

// The name field's text as stored: UTF-16 to UTF-8 (unpaired surrogates become
// U+FFFD), white space trimmed at both ends, at most 60 scalar values kept. An
// empty result means "no own name".
std::string card_name_from_field(std::u16string_view field);
// The same rules on UTF-8 text.
std::string clean_card_name(std::string_view utf8);

} // namespace ls

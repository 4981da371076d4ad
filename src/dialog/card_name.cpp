/*
 * Computes the geometry of the card name dialog and normalises the name typed into it, without
 * calling the window system. dialog_layout scales a fixed 96 DPI design through dialog_scale, and
 * dialog_origin places the finished outer size over the owner. Text from the field is converted to
 * UTF-8 first and then follows the same path as text that is UTF-8 already.
 */
#include "dialog/card_name.h"

#include "base/utf.h"

#include <vector>

namespace ls {

std::int32_t dialog_scale(std::int32_t value, std::uint32_t dpi) {
    // The product is formed in 64 bits so that it cannot overflow before the division. At 120 DPI
    // a height of 26 gives 3120 / 96 = 32, the half pixel dropped.
    const std::int64_t effective = dpi < 97 ? 96 : dpi;
    return static_cast<std::int32_t>(std::int64_t{value} * effective / 96);
}

DialogLayout dialog_layout(std::uint32_t window_dpi) {
    // The clamped value is also stored in the layout, so callers that size the frame and font from
    // it match the scaled boxes even when the window reported 0.
    const std::uint32_t dpi = window_dpi < 97 ? 96 : window_dpi;
    auto box = [dpi](std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        return DialogBox{dialog_scale(x, dpi), dialog_scale(y, dpi), dialog_scale(w, dpi), dialog_scale(h, dpi)};
    };
    DialogLayout layout;
    layout.dpi = dpi;
    layout.client_width = dialog_scale(440, dpi);
    layout.client_height = dialog_scale(132, dpi);
    layout.prompt = box(14, 12, 412, 36);
    layout.field = box(14, 52, 412, 26);
    layout.ok = box(232, 92, 94, 28);
    layout.cancel = box(332, 92, 94, 28);
    return layout;
}

DialogOrigin dialog_origin(std::int32_t owner_left, std::int32_t owner_top, std::int32_t owner_width,
                           std::int32_t owner_height, std::int32_t dialog_width, std::int32_t dialog_height) {
    const std::int64_t x = owner_left + (std::int64_t{owner_width} - dialog_width) / 2;
    // A third of the spare height goes above the dialog: 900 high with a dialog of 300 leaves 600,
    // so it starts 200 below the owner's top.
    const std::int64_t y = owner_top + (std::int64_t{owner_height} - dialog_height) / 3;
    return DialogOrigin{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string clean_card_name(std::string_view utf8) {
    std::vector<char32_t> scalars;
    // The loop has no step of its own; decode_utf8 moves pos forward past each scalar.
    for (std::size_t pos = 0; pos < utf8.size();) scalars.push_back(decode_utf8(utf8, pos));
    std::size_t first = 0;
    std::size_t last = scalars.size();
    while (first < last && is_white_space(scalars[first])) ++first;
    while (last > first && is_white_space(scalars[last - 1])) --last;
    // Cutting after the trim keeps leading blanks from using up the 60 places, and counting
    // scalars instead of bytes keeps a multi-byte character from being split.
    if (last - first > max_card_name) last = first + max_card_name;
    std::string out;
    for (std::size_t n = first; n < last; ++n) append_utf8(out, scalars[n]);
    return out;
}

std::string card_name_from_field(std::u16string_view field) { return clean_card_name(utf16_to_utf8(field)); }

} // namespace ls

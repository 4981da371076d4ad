#pragma once
// The bilingual text table and the helpers that fill and format texts.
// One language holds for the whole run; it is set once at start-up, before any
// worker thread exists, and read without locking afterwards.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ls {

enum class Language { German, English };

// Set once during start-up; English until then.
void set_language(Language language);
Language language();

// Members are the keys of the text table, in table order.
enum class TextKey {
    menu_full_screen,
    menu_always_on_top,
    menu_no_frame,
    menu_sound,
    menu_volume,
    menu_sound_source,
    menu_sound_output,
    menu_automatic,
    menu_automatic_with,
    menu_no_sound,
    menu_windows_default,
    menu_video_source,
    menu_no_devices,
    menu_name_card,
    menu_format,
    menu_picture,
    menu_smooth,
    menu_sharp,
    menu_aspect,
    menu_aspect_wide,
    menu_aspect_classic,
    menu_aspect_ultrawide,
    menu_aspect_stretch,
    menu_aspect_fill,
    menu_colours,
    menu_matrix_bt601,
    menu_matrix_bt709,
    menu_matrix_bt2020,
    menu_range_limited,
    menu_range_full,
    menu_range_tip,
    menu_hdr,
    menu_hdr_off,
    menu_hdr_pq,
    menu_hdr_hlg,
    menu_interlaced,
    menu_deinterlace_off,
    menu_deinterlace_top,
    menu_deinterlace_bottom,
    menu_window_size,
    menu_size_half,
    menu_size_original,
    menu_size_double,
    menu_remove_bars,
    menu_screenshot,
    menu_open_screenshots,
    menu_show_info,
    menu_lowest_delay,
    menu_direct,
    menu_direct_hint,
    menu_direct_fallback,
    menu_direct_state,
    menu_no_vsync,
    menu_no_vsync_hint,
    menu_quit,
    dialog_title,
    dialog_prompt,
    dialog_ok,
    dialog_cancel,
    notice_volume,
    notice_sound_off,
    notice_screenshot_saved,
    notice_screenshot_failed,
    status_no_device,
    status_no_signal,
    status_signal_unsupported,
    status_detecting,
    status_opening,
    status_busy,
    status_open_failed,
    hint_mouse,
    overlay_input,
    overlay_capture,
    overlay_via_windows,
    overlay_direct,
    overlay_shown,
    overlay_fps,
    overlay_display,
    overlay_colour,
    overlay_limited,
    overlay_full,
    overlay_set,
    overlay_converted,
    overlay_fields,
    overlay_hdr_on_hdr,
    overlay_hdr_mapped,
    overlay_delay,
    overlay_measured,
    overlay_ready_after,
    overlay_sound,
    overlay_buffer,
    overlay_sound_off_choice,
    overlay_error,
    overlay_no_sound_match,
    label_sdr,
    label_hdr10,
    label_hlg,
    reason_failed,
    reason_no_signal,
    reason_card_not_found,
    reason_eco,
    reason_usb,
    reason_odd_size,
    reason_switched_off,
    reason_fixed_format,
    reason_library_missing,
    reason_only_pro,
};
inline constexpr std::size_t text_key_count = 107;

// The text of a key in the current language (UTF-8).
std::string_view text(TextKey key);
std::string_view text(TextKey key, Language language);
// Every "{}" of the template replaced by the value.
std::string fill(std::string_view templ, std::string_view value);
// The n-th "{}" of the template replaced by the n-th value, in one pass over
// the template only, so a value that itself contains "{}" (a card name is the
// user's) is never filled. A "{}" beyond the values stays as it is. Texts with
// two placeholders are filled this way.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values);
// Only the first "{}" replaced.
std::string fill_first(std::string_view templ, std::string_view value);

// What is shown where a number has no value; the same in both languages.
inline constexpr std::string_view no_value = "\u2013";

// The number with a fixed count of decimals (rounded); "," as separator in
// German. A value that rounds to zero has no sign ("0,00", never "-0,00"); an
// infinity or NaN is no_value.
std::string decimal(double value, int decimals);
std::string decimal(double value, int decimals, Language language);

} // namespace ls

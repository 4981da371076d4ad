// The bilingual text table and the helpers that fill and format texts.

#include "texts/texts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>

namespace ls {
namespace {

// One text in both languages. The views point at string literals, so they stay valid for the whole
// run and can be handed out without copying. Values are filled in by position, so both languages
// must name them in the same order: status_open_failed takes the device first and the reason
// second in German and in English. In menu entries, the part after a tab names the key or mouse
// action.
struct TextEntry {
    TextKey key;
    std::string_view german;
    std::string_view english;
};

// Indexed by TextKey; each entry names its key so that the order is checked below.
constexpr std::array<TextEntry, text_key_count> text_table{{
    {TextKey::menu_full_screen,
     "Vollbild\tDoppelklick, F11",
     "Full screen\tDouble-click, F11"},
    {TextKey::menu_always_on_top,
     "Immer im Vordergrund\tT",
     "Always on top\tT"},
    {TextKey::menu_no_frame,
     "Ohne Fensterrahmen\tB",
     "Without window frame\tB"},
    {TextKey::menu_sound,
     "Ton\tM",
     "Sound\tM"},
    {TextKey::menu_volume,
     "Lautstärke",
     "Volume"},
    {TextKey::menu_sound_source,
     "Tonquelle",
     "Sound source"},
    {TextKey::menu_sound_output,
     "Tonausgabe",
     "Sound output"},
    {TextKey::menu_automatic,
     "Automatisch",
     "Automatic"},
    {TextKey::menu_automatic_with,
     "Automatisch ({})",
     "Automatic ({})"},
    {TextKey::menu_no_sound,
     "Kein Ton",
     "No sound"},
    {TextKey::menu_windows_default,
     "Standardgerät von Windows",
     "Windows default device"},
    {TextKey::menu_video_source,
     "Videoquelle",
     "Video source"},
    {TextKey::menu_no_devices,
     "Keine Geräte gefunden",
     "No devices found"},
    {TextKey::menu_name_card,
     "Dieser Karte einen Namen geben …",
     "Name this card …"},
    {TextKey::menu_format,
     "Format",
     "Format"},
    {TextKey::menu_picture,
     "Bild",
     "Picture"},
    {TextKey::menu_smooth,
     "Weich (Filme, moderne Spiele)",
     "Smooth (films, modern games)"},
    {TextKey::menu_sharp,
     "Scharfe Pixel (Retro-Konsolen)",
     "Sharp pixels (retro consoles)"},
    {TextKey::menu_aspect,
     "Seitenverhältnis",
     "Aspect ratio"},
    {TextKey::menu_aspect_wide,
     "16:9",
     "16:9"},
    {TextKey::menu_aspect_classic,
     "4:3 (ältere Konsolen)",
     "4:3 (older consoles)"},
    {TextKey::menu_aspect_ultrawide,
     "21:9",
     "21:9"},
    {TextKey::menu_aspect_stretch,
     "Aufs Fenster ziehen",
     "Stretch to window"},
    {TextKey::menu_aspect_fill,
     "Fenster füllen (Ränder abschneiden)",
     "Fill window (crop edges)"},
    {TextKey::menu_colours,
     "Farben",
     "Colours"},
    {TextKey::menu_matrix_bt601,
     "BT.601 (SD, ältere Geräte)",
     "BT.601 (SD, older devices)"},
    {TextKey::menu_matrix_bt709,
     "BT.709 (HD – fast immer richtig)",
     "BT.709 (HD – almost always right)"},
    {TextKey::menu_matrix_bt2020,
     "BT.2020 (4K, HDR)",
     "BT.2020 (4K, HDR)"},
    {TextKey::menu_range_limited,
     "Begrenzter Bereich (16–235, üblich)",
     "Limited range (16–235, usual)"},
    {TextKey::menu_range_full,
     "Voller Bereich (0–255, PC-Ausgabe)",
     "Full range (0–255, PC output)"},
    {TextKey::menu_range_tip,
     "Tipp: Schwarz wirkt grau oder Farben blass → Bereich umstellen",
     "Tip: black looks grey or colours washed out → switch the range"},
    {TextKey::menu_hdr,
     "HDR",
     "HDR"},
    {TextKey::menu_hdr_off,
     "Aus (normales Bild)",
     "Off (normal picture)"},
    {TextKey::menu_hdr_pq,
     "HDR10 (PQ)",
     "HDR10 (PQ)"},
    {TextKey::menu_hdr_hlg,
     "HLG",
     "HLG"},
    {TextKey::menu_interlaced,
     "Halbbilder (1080i, 480i, 576i)",
     "Interlaced (1080i, 480i, 576i)"},
    {TextKey::menu_deinterlace_off,
     "Nicht auflösen",
     "Don’t deinterlace"},
    {TextKey::menu_deinterlace_top,
     "Auflösen, oberes zuerst",
     "Deinterlace, top first"},
    {TextKey::menu_deinterlace_bottom,
     "Auflösen, unteres zuerst",
     "Deinterlace, bottom first"},
    {TextKey::menu_window_size,
     "Fenstergröße",
     "Window size"},
    {TextKey::menu_size_half,
     "Halbe Größe (50 %)",
     "Half size (50 %)"},
    {TextKey::menu_size_original,
     "Originalgröße (100 %)",
     "Original size (100 %)"},
    {TextKey::menu_size_double,
     "Doppelte Größe (200 %)",
     "Double size (200 %)"},
    {TextKey::menu_remove_bars,
     "Schwarze Ränder entfernen",
     "Remove black bars"},
    {TextKey::menu_screenshot,
     "Bildschirmfoto\tS",
     "Screenshot\tS"},
    {TextKey::menu_open_screenshots,
     "Ordner mit Bildschirmfotos öffnen",
     "Open screenshot folder"},
    {TextKey::menu_show_info,
     "Infos einblenden\tI",
     "Show info\tI"},
    {TextKey::menu_lowest_delay,
     "Geringste Verzögerung",
     "Lowest delay"},
    {TextKey::menu_direct,
     "Direkt von der Karte holen (Magewell)",
     "Capture directly from the card (Magewell)"},
    {TextKey::menu_direct_hint,
     "Ohne Umweg über Windows – Bild kommt etwa ein ganzes Bild früher",
     "Skips the Windows route – picture arrives about one frame sooner"},
    {TextKey::menu_direct_fallback,
     "Gerade über Windows: {}",
     "Currently via Windows: {}"},
    {TextKey::menu_direct_state,
     "Direkt von der Karte holen: {}",
     "Capture directly from the card: {}"},
    {TextKey::menu_no_vsync,
     "Vollbild: nicht auf den Monitor warten",
     "Full screen: don’t wait for the monitor"},
    {TextKey::menu_no_vsync_hint,
     "Zeigt jedes Bild sofort – bis zu ein Monitorbild schneller, kann aber einen waagerechten Riss zeigen („VSync aus“)",
     "Shows each frame at once – up to one refresh faster, but may show a horizontal tear (“VSync off”)"},
    {TextKey::menu_quit,
     "Beenden",
     "Quit"},
    {TextKey::dialog_title,
     "Name für die Karte",
     "Name for the card"},
    {TextKey::dialog_prompt,
     "Eigener Name für „{}“ (leer lassen = Name von Windows):",
     "Your own name for “{}” (leave empty = Windows name):"},
    {TextKey::dialog_ok,
     "OK",
     "OK"},
    {TextKey::dialog_cancel,
     "Abbrechen",
     "Cancel"},
    {TextKey::notice_volume,
     "Lautstärke {} %",
     "Volume {} %"},
    {TextKey::notice_sound_off,
     "Ton aus",
     "Sound off"},
    {TextKey::notice_screenshot_saved,
     "Bildschirmfoto gespeichert und kopiert",
     "Screenshot saved and copied"},
    {TextKey::notice_screenshot_failed,
     "Bildschirmfoto ging nicht",
     "Screenshot failed"},
    {TextKey::status_no_device,
     "Keine Capture-Karte gefunden.\nKarte anschließen oder im Menü (Rechtsklick) ein Gerät wählen.",
     "No capture card found.\nConnect one or pick a device from the menu (right-click)."},
    {TextKey::status_no_signal,
     "Kein Signal am Eingang – ist der Zuspieler an und das Kabel drin?",
     "No input signal – is the source on and the cable plugged in?"},
    {TextKey::status_signal_unsupported,
     "Die Karte kann das Signal am Eingang nicht verarbeiten (z. B. zu hohe Auflösung, Bildrate oder HDR).\nAm Zuspieler eine kleinere Ausgabe einstellen, z. B. 1080p mit 60 Hz.",
     "The card can’t handle the input signal (e.g. resolution, frame rate or HDR too high).\nSet the source to a lower output, e.g. 1080p at 60 Hz."},
    {TextKey::status_detecting,
     "Signal wird erkannt …",
     "Detecting signal …"},
    {TextKey::status_opening,
     "Öffne {} …",
     "Opening {} …"},
    {TextKey::status_busy,
     "{} wird gerade von einem anderen Programm benutzt\n(z. B. OBS oder Capture Express).\nSobald es frei ist, geht es hier von selbst weiter.",
     "{} is being used by another program\n(e.g. OBS or Capture Express).\nIt continues here on its own once it is free."},
    {TextKey::status_open_failed,
     "{} lässt sich gerade nicht öffnen ({}).\nEs wird weiter versucht.",
     "{} can’t be opened right now ({}).\nStill trying."},
    {TextKey::hint_mouse,
     "Rechtsklick: Menü und Einstellungen  ·  Doppelklick: Vollbild  ·  Mausrad: Lautstärke",
     "Right-click: menu and settings  ·  Double-click: full screen  ·  Wheel: volume"},
    {TextKey::overlay_input,
     "Eingang",
     "Input"},
    {TextKey::overlay_capture,
     "Abgriff",
     "Capture"},
    {TextKey::overlay_via_windows,
     "über Windows",
     "via Windows"},
    {TextKey::overlay_direct,
     "direkt von der Karte",
     "direct from card"},
    {TextKey::overlay_shown,
     "angezeigt",
     "shown"},
    {TextKey::overlay_fps,
     "Bilder/s",
     "fps"},
    {TextKey::overlay_display,
     "Monitor",
     "Display"},
    {TextKey::overlay_colour,
     "Farbe",
     "Colour"},
    {TextKey::overlay_limited,
     "begrenzt (16–235)",
     "limited (16–235)"},
    {TextKey::overlay_full,
     "voll (0–255)",
     "full (0–255)"},
    {TextKey::overlay_set,
     "eingestellt",
     "set"},
    {TextKey::overlay_converted,
     "umgewandelt",
     "converted"},
    {TextKey::overlay_fields,
     "Halbbilder werden zu Vollbildern",
     "fields turned into full frames"},
    {TextKey::overlay_hdr_on_hdr,
     "HDR auf HDR-Monitor",
     "HDR on HDR display"},
    {TextKey::overlay_hdr_mapped,
     "HDR für normalen Monitor umgerechnet",
     "HDR mapped for SDR display"},
    {TextKey::overlay_delay,
     "Verzögerung durch dieses Programm",
     "Delay added by this program"},
    {TextKey::overlay_measured,
     "gemessen",
     "measured"},
    {TextKey::overlay_ready_after,
     "fertig {} ms nach Bildende",
     "ready {} ms after the frame ends"},
    {TextKey::overlay_sound,
     "Ton",
     "Sound"},
    {TextKey::overlay_buffer,
     "Puffer",
     "buffer"},
    {TextKey::overlay_sound_off_choice,
     "aus",
     "off"},
    {TextKey::overlay_error,
     "Fehler",
     "error"},
    {TextKey::overlay_no_sound_match,
     "keine passende Tonquelle – im Menü wählen",
     "no matching sound source – pick one in the menu"},
    {TextKey::label_sdr,
     "SDR",
     "SDR"},
    {TextKey::label_hdr10,
     "HDR10",
     "HDR10"},
    {TextKey::label_hlg,
     "HLG",
     "HLG"},
    {TextKey::reason_failed,
     "ging nicht (Fehler {}) – nächster Versuch beim Wechsel der Karte",
     "failed (error {}) – tried again when switching cards"},
    {TextKey::reason_no_signal,
     "kein Eingangssignal – sobald eins da ist, geht es direkt",
     "no input signal – goes direct as soon as there is one"},
    {TextKey::reason_card_not_found,
     "Karte nicht gefunden",
     "card not found"},
    {TextKey::reason_eco,
     "für Magewell Eco Capture noch nicht eingebaut",
     "not built in yet for Magewell Eco Capture"},
    {TextKey::reason_usb,
     "für Magewell USB Capture noch nicht eingebaut",
     "not built in yet for Magewell USB Capture"},
    {TextKey::reason_odd_size,
     "Signal mit ungerader Größe geht nur über Windows",
     "signals with an odd size only work via Windows"},
    {TextKey::reason_switched_off,
     "im Menü ausgeschaltet",
     "switched off in the menu"},
    {TextKey::reason_fixed_format,
     "Format fest gewählt (Format › Automatisch holt direkt von der Karte)",
     "fixed format chosen (Format › Automatic captures directly from the card)"},
    {TextKey::reason_library_missing,
     "Magewell-Bibliothek fehlt (Treiber oder Capture Express installieren)",
     "Magewell library missing (install the driver or Capture Express)"},
    {TextKey::reason_only_pro,
     "gibt es bisher nur für Magewell Pro Capture",
     "only available for Magewell Pro Capture so far"},
}};

// Proves at compile time that an entry's position equals its key, which lets text() index the
// table directly instead of searching. It also catches a missing entry: the array fills up with
// zeroed entries at the end, and with five keys but four entries the one at index 4 would carry
// key 0 and fail the comparison.
constexpr bool table_in_key_order() {
    for (std::size_t i = 0; i < text_table.size(); ++i) {
        if (static_cast<std::size_t>(text_table[i].key) != i) {
            return false;
        }
    }
    return true;
}
// Two swapped entries would otherwise compile and show the wrong text without any error at run
// time.
static_assert(table_in_key_order(), "text table entries must follow the TextKey order");
// Ties the count to the last key. When a key is added at the end and text_key_count grows with it,
// this fails until the new last key is named here, a reminder to look at the table as well.
static_assert(static_cast<std::size_t>(TextKey::reason_only_pro) + 1 == text_key_count);

// Written once at start-up before any worker thread exists; atomic so that a
// late reader on another thread is still well-defined.
std::atomic<Language> current_language{Language::English};

// The fill functions advance by this view's length rather than by a fixed 2, so the marker is
// defined in this one place. The texts in the table must use exactly this spelling, since a marker
// with a space or a number inside is not found and would be shown as it stands.
constexpr std::string_view placeholder = "{}";

} // namespace

// Relaxed order is enough because the value stands alone: no other data is published along with
// it. Texts fetched earlier are views into the table and keep their language, so anything already
// shown or stored has to be fetched again to follow a change.
void set_language(Language value) { current_language.store(value, std::memory_order_relaxed); }

Language language() { return current_language.load(std::memory_order_relaxed); }

// Reads the language anew on each call. A caller that needs several texts to agree while the
// language might change should read language() once and pass it to the other overload.
std::string_view text(TextKey key) { return text(key, language()); }

// The result is a view into the table and needs no freeing. German is chosen explicitly and every
// other value falls to English, so a Language value without a column of its own still yields a
// readable text.
std::string_view text(TextKey key, Language lang) {
    const auto index = static_cast<std::size_t>(key);
    // Covers a key made by a cast from some number. If the enum's type is signed, a negative value
    // becomes a huge index in the conversion, so this one comparison guards both ends. Such a key
    // gives an empty view, not an error.
    if (index >= text_table.size()) {
        return {};
    }
    const TextEntry& entry = text_table[index];
    return lang == Language::German ? entry.german : entry.english;
}

// Puts the same value at each placeholder. For "Volume {} %" and "80" the marker is found at 7,
// "Volume " and "80" are appended, pos moves to 9, and the rest " %" completes "Volume 80 %". A
// template without a marker comes back as a plain copy.
std::string fill(std::string_view templ, std::string_view value) {
    std::string out;
    // Enough for a template with one placeholder: "Volume {} %" with "80" reserves 13 characters
    // and uses 11. With more placeholders the string may have to grow, which costs time but does
    // not change the result.
    out.reserve(templ.size() + value.size());
    std::size_t pos = 0;
    // Scans the template only, so a value that itself contains "{}" stays as it is.
    for (std::size_t hit = templ.find(placeholder); hit != std::string_view::npos;
         hit = templ.find(placeholder, pos)) {
        out.append(templ.substr(pos, hit - pos));
        out.append(value);
        // Moves past the marker so that the next search starts behind it; otherwise the same hit
        // would be found again and the loop would not end.
        pos = hit + placeholder.size();
    }
    // pos can equal the template's length when it ends in a marker. substr accepts that and gives
    // an empty view.
    out.append(templ.substr(pos));
    return out;
}

// Gives the first placeholder the first value, the second the second, and so on. "{} ({})" with
// "Card" and "5" becomes "Card (5)". Counts that differ are no error: with "Card" alone the result
// is "Card ({})", and values left over are dropped. As in the overload above, the search stays
// within the template, so markers inside values are not filled.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values) {
    std::string out;
    std::size_t length = templ.size();
    // Adds up the template and all values, which is an upper bound for the result because a filled
    // marker only takes characters away. One allocation is therefore enough, whatever the number
    // of placeholders.
    for (const std::string_view value : values) length += value.size();
    out.reserve(length);
    std::size_t pos = 0;
    auto value = values.begin();
    // Stops at whichever runs out first, markers or values. The test against end() is what keeps
    // the dereference below valid.
    for (std::size_t hit = templ.find(placeholder); hit != std::string_view::npos && value != values.end();
         hit = templ.find(placeholder, pos)) {
        out.append(templ.substr(pos, hit - pos));
        out.append(*value++);
        pos = hit + placeholder.size();
    }
    // Also carries over any markers that had no value left for them, unchanged.
    out.append(templ.substr(pos));
    return out;
}

// Fills only the first placeholder and leaves later ones for another call, where fill with a
// single value would repeat it everywhere. "{} ({})" with "Card" gives "Card ({})". When calls are
// chained, the result becomes the next template, so a "{}" inside the first value would be taken
// for the next placeholder; the list form of fill does not have this effect.
std::string fill_first(std::string_view templ, std::string_view value) {
    const std::size_t hit = templ.find(placeholder);
    if (hit == std::string_view::npos) {
        return std::string(templ);
    }
    std::string out;
    out.reserve(templ.size() + value.size());
    out.append(templ.substr(0, hit));
    out.append(value);
    out.append(templ.substr(hit + placeholder.size()));
    return out;
}

std::string decimal(double value, int decimals) { return decimal(value, decimals, language()); }

// Formats in three steps: fixed notation with a point, then dropping a sign that stands before
// zeros only, then the German comma. -3.456 with one decimal gives "-3.5" and in German "-3,5";
// -0.04 gives "-0.0", then "0.0", and in German "0,0".
std::string decimal(double value, int decimals, Language lang) {
    if (!std::isfinite(value)) {
        return std::string(no_value);
    }
    // Callers ask for 0 to 2 decimals; the cap keeps the buffer bound honest.
    constexpr int max_decimals = 20;
    // A negative count becomes 0, which prints a whole number without a point, and anything above
    // 20 is cut to 20. The buffer size below is worked out from that same limit, so raising it
    // enlarges the buffer along with it.
    const int precision = std::clamp(decimals, 0, max_decimals);
    // Largest double in fixed notation: sign, 309 digits, point, decimals.
    std::array<char, 1 + 309 + 1 + max_decimals + 8> buffer{};
    // Correctly rounded like printf's %.*f, and the same on every platform.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, precision);
    // The buffer is sized for the longest possible result, so this is a guard and not an expected
    // path. An empty string is returned instead of reading characters that were not written.
    if (result.ec != std::errc{}) {
        return {};
    }
    // to_chars writes no terminating null, so the end must come from result.ptr and not from a
    // search for one.
    std::string out(buffer.data(), result.ptr);
    // -0.001 with two decimals is "0.00": a sign before nothing but zeros says nothing.
    if (out.front() == '-' && out.find_first_of("123456789") == std::string::npos) {
        out.erase(0, 1);
    }
    // The conversion ignores the locale and adds no thousands separators, so the only point that
    // can occur is the decimal one. With 0 decimals there is none and nothing changes.
    if (lang == Language::German) {
        std::replace(out.begin(), out.end(), '.', ',');
    }
    return out;
}

} // namespace ls

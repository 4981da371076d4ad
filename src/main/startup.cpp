/*
 * Turns the command line, the system language and stored settings into plain start-up values
 * without touching a window or a thread. The command line is split and read once, and its options
 * then decide the language together with the system's id. The remaining functions depend on their
 * arguments alone and can be called in any order.
 */
#include "main/startup.h"

#include <chrono>
#include <limits>

namespace ls {

Language choose_language(const StartupOptions& options, std::uint16_t ui_language_id) {
    if (options.language) {
        return *options.language;
    }
    constexpr std::uint16_t primary_mask = 0x03FF;
    constexpr std::uint16_t lang_german = 0x07;
    // The mask drops the sublanguage bits, so Austrian German, 0x0C07, also gives 0x07, while
    // 0x0409 gives 0x09 and therefore English.
    return (ui_language_id & primary_mask) == lang_german ? Language::German : Language::English;
}

std::uint16_t ui_language_from_locale(const char* lc_all, const char* lc_messages, const char* lang) {
    for (const char* value : {lc_all, lc_messages, lang}) {
        if (value == nullptr || value[0] == '\0') {
            continue;
        }
        // "de", "de_AT.UTF-8", "de@euro": the language ends at '_', '.' or '@'.
        const std::string_view locale(value);
        // Without a separator the search yields npos and substr keeps the whole value. The
        // comparison is exact and case-sensitive.
        const std::string_view name = locale.substr(0, locale.find_first_of("_.@"));
        // The first non-empty variable settles it: LC_ALL "C" gives English even when LANG is
        // "de_DE".
        return name == "de" ? language_id_german : language_id_english_us;
    }
    return language_id_english_us;
}

StartupDecision decide_startup(std::u16string_view command_line, std::uint16_t ui_language_id) {
    const StartupOptions options = read_startup_options(split_command_line(command_line));
    StartupDecision decision;
    decision.language = choose_language(options, ui_language_id);
    decision.mode = options.mode;
    decision.frames = options.frames;
    decision.dark = options.dark;
    return decision;
}

TimePoint hint_until(TimePoint start, std::uint32_t hint_shown) {
    constexpr std::uint32_t hinted_starts = 5;
    constexpr auto hint_duration = std::chrono::seconds(7);
    // With 4 the hint gets its 7 seconds; with 5 the end equals the start, so it has already run
    // out.
    return hint_shown < hinted_starts ? start + hint_duration : start;
}

std::uint32_t next_hint_shown(std::uint32_t hint_shown) {
    // Wrapping from 4294967295 to 0 would make the hint due again for five starts.
    return hint_shown == std::numeric_limits<std::uint32_t>::max() ? hint_shown : hint_shown + 1;
}

RouteMode route_mode(bool direct) { return direct ? RouteMode::DirectFirst : RouteMode::WindowsOnly; }

std::unordered_map<std::string, ModeChoice> fixed_format_map(const Settings& settings) {
    std::unordered_map<std::string, ModeChoice> map;
    for (const auto& [key, device] : settings.devices) {
        if (device.mode) {
            map.emplace(key, *device.mode);
        }
    }
    return map;
}

std::string_view startup_failure_word(StartupFailure step) {
    switch (step) {
    case StartupFailure::Event: return "Ereignis";
    case StartupFailure::Window: return "Fenster";
    case StartupFailure::CaptureThread: return "Aufnahme-Thread";
    case StartupFailure::SoundThread: return "Ton-Thread";
    case StartupFailure::RenderThread: return "Zeichen-Thread";
    }
    // Reached only by a value outside the enumeration; each named step returns above.
    return "Start";
}

std::string startup_failure_message(StartupFailure step, std::uint32_t system_error) {
    std::string message = "Lumastrand kann nicht starten: ";
    message.append(startup_failure_word(step));
    message.append(" (Fehler ");
    message.append(std::to_string(system_error));
    message.append(")\n");
    return message;
}

} // namespace ls

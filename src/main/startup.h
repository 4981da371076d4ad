#pragma once
// Start-up decisions that do not need Windows: the language, the run mode, the
// first-start hint, the capture route and the fixed-format map handed to the
// capture side, and the text of a start-up failure. The entry point feeds
// them the command line and the system language.

#include "base/clock.h"
#include "capture/capture_commands.h"
#include "main/command_line.h"
#include "settings/settings_model.h"
#include "texts/texts.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ls {

// Language ids as Windows writes them (primary language in the low 10 bits).
inline constexpr std::uint16_t language_id_german = 0x0407;
inline constexpr std::uint16_t language_id_english_us = 0x0409;

// The "--lang" choice when there is one, otherwise the system language: German
// when the primary language of the id is German (0x07), English for any other.
Language choose_language(const StartupOptions& options, std::uint16_t ui_language_id);

// The user's interface language id. Windows: GetUserDefaultUILanguage. The
// native build takes it from the locale environment (ui_language_from_locale).
std::uint16_t system_ui_language();

// The language id a POSIX locale environment stands for: the first non-empty
// of LC_ALL, LC_MESSAGES and LANG; German when its language is "de", English
// otherwise and when all are unset. Null pointers count as unset.
std::uint16_t ui_language_from_locale(const char* lc_all, const char* lc_messages, const char* lang);

// What the whole run is: fixed before anything else happens.
struct StartupDecision {
    Language language = Language::English;
    RunMode mode = RunMode::Normal;
    bool frames = false; // probe mode only
    bool dark = true;    // normal mode only
    bool operator==(const StartupDecision&) const = default;
};
StartupDecision decide_startup(std::u16string_view command_line, std::uint16_t ui_language_id);

// Until when the first-start hint is drawn: 7 s after the start while fewer
// than five starts had it due (hint_shown below 5), otherwise the start itself.
TimePoint hint_until(TimePoint start, std::uint32_t hint_shown);

// The hint_shown value kept in the live settings: one more, saturating at the
// largest value the settings file can hold.
std::uint32_t next_hint_shown(std::uint32_t hint_shown);

// The capture thread's route from the "direct" setting.
RouteMode route_mode(bool direct);

// Device key -> fixed format, for every per-device entry whose mode is set.
std::unordered_map<std::string, ModeChoice> fixed_format_map(const Settings& settings);

// The start-up steps whose failure ends the program.
enum class StartupFailure : std::uint8_t { Event, Window, CaptureThread, SoundThread, RenderThread };

// The word that names the failed step in the stop message.
std::string_view startup_failure_word(StartupFailure step);
// The stop message written to standard error: names the step and carries the
// system error code. Ends with a line break.
std::string startup_failure_message(StartupFailure step, std::uint32_t system_error);

} // namespace ls

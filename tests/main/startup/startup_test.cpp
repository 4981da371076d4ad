/*
 * Checks the decisions made at program start by calling each function directly with plain values,
 * so no window, device or real environment is needed. Language is covered from three sides: an
 * explicit choice against the system identifier, locale variables turned into such an identifier,
 * and whole command lines that combine both with the run mode. The other tests cover the
 * first-start hint, the route, the fixed formats and the failure text. The tests share no state
 * and can run in any order.
 */
#include "main/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace ls {
namespace {

struct LanguageCase {
    std::optional<Language> explicit_choice;
    std::uint16_t ui_language;
    Language expected;
};

TEST(ChooseLanguage, ExplicitChoiceElsePrimarySystemLanguage) {
    // The primary language is the low 10 bits of the identifier: 0x0C07 & 0x3FF is 0x07, German,
    // whereas 0x0417 gives 0x17 and 0x0447 gives 0x47. The last two rows set the choice against
    // the system language, so the choice must win.
    const LanguageCase cases[] = {
        {std::nullopt, 0x0407, Language::German},  // de-DE
        {std::nullopt, 0x0C07, Language::German},  // de-AT
        {std::nullopt, 0x0807, Language::German},  // de-CH
        {std::nullopt, 0x1407, Language::German},  // de-LI
        {std::nullopt, 0x0409, Language::English}, // en-US
        {std::nullopt, 0x040C, Language::English}, // fr-FR
        {std::nullopt, 0x0000, Language::English}, // neutral
        {std::nullopt, 0x0417, Language::English}, // Romansh: only its low 4 bits look German
        {std::nullopt, 0x0447, Language::English}, // Gujarati: only its low 6 bits look German
        {Language::English, 0x0407, Language::English},
        {Language::German, 0x0409, Language::German},
    };
    for (const LanguageCase& c : cases) {
        StartupOptions options;
        options.language = c.explicit_choice;
        EXPECT_EQ(choose_language(options, c.ui_language), c.expected) << std::hex << c.ui_language;
    }
}

// A null pointer stands for a variable that is not set, an empty string for one set to nothing.
struct LocaleCase {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    std::uint16_t expected;
};

TEST(LocaleLanguage, FirstNonEmptyVariableDecides) {
    // The variables are tried in the order of the fields, and the first non-empty one ends the
    // search even if it names no language: "C.UTF-8" gives English although both later variables
    // say German. The language part must be exactly "de"; the region does not count, as "dsb_DE"
    // shows.
    const LocaleCase cases[] = {
        {nullptr, nullptr, nullptr, language_id_english_us},
        {nullptr, nullptr, "de_DE.UTF-8", language_id_german},
        {nullptr, nullptr, "de", language_id_german},
        {nullptr, nullptr, "de@euro", language_id_german},
        {nullptr, nullptr, "en_US.UTF-8", language_id_english_us},
        {nullptr, nullptr, "C", language_id_english_us},
        {nullptr, nullptr, "dsb_DE", language_id_english_us}, // Lower Sorbian, not German
        {"", "", "de_AT", language_id_german},                 // empty counts as unset
        {nullptr, "en_GB", "de_DE", language_id_english_us},
        {"de_CH.UTF-8", "en_US", "en_US", language_id_german},
        {"C.UTF-8", "de_DE", "de_DE", language_id_english_us},
    };
    for (const LocaleCase& c : cases) {
        // Streaming a null char pointer is not allowed, so unset variables print as "-".
        EXPECT_EQ(ui_language_from_locale(c.lc_all, c.lc_messages, c.lang), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

struct DecisionCase {
    std::u16string line;
    std::uint16_t ui_language;
    // The rows fill this by position: language, run mode, a flag set by the --frames row, and a
    // flag cleared by the --theme light rows.
    StartupDecision expected;
};

TEST(DecideStartup, WholeCommandLines) {
    // An unknown or missing --lang value falls back to the system language instead of failing.
    // Quotes are removed before options are compared, so "--theme" "light" works, while "light "
    // keeps its space and matches nothing.
    const DecisionCase cases[] = {
        {u"lumastrand.exe", 0x0407, {Language::German, RunMode::Normal, false, true}},
        {u"lumastrand.exe", 0x0409, {Language::English, RunMode::Normal, false, true}},
        {u"lumastrand.exe --lang en", 0x0407, {Language::English, RunMode::Normal, false, true}},
        {u"lumastrand.exe --lang fr", 0x0407, {Language::German, RunMode::Normal, false, true}},
        {u"lumastrand.exe --lang", 0x0409, {Language::English, RunMode::Normal, false, true}},
        // The language holds in the console modes too.
        {u"lumastrand.exe --probe --frames --lang de", 0x0409, {Language::German, RunMode::Probe, true, true}},
        {u"lumastrand.exe --vergleich --lang en", 0x0407, {Language::English, RunMode::Comparison, false, true}},
        {u"lumastrand.exe --theme light", 0x0409, {Language::English, RunMode::Normal, false, false}},
        {u"lumastrand.exe \"--theme\" \"light\"", 0x0409, {Language::English, RunMode::Normal, false, false}},
        {u"lumastrand.exe --theme \"light \"", 0x0409, {Language::English, RunMode::Normal, false, true}},
    };
    for (const DecisionCase& c : cases) {
        // Copying unit by unit into a narrow string is enough for the failure text because the
        // lines are plain ASCII.
        EXPECT_EQ(decide_startup(c.line, c.ui_language), c.expected) << std::string(c.line.begin(), c.line.end());
    }
}

TEST(FirstStartHint, ShownOnTheFirstFiveStartsAndCountSaturates) {
    struct Case {
        std::uint32_t hint_shown;
        bool hint;
        std::uint32_t stored;
    };
    // The count keeps rising after the hint stops, then stays at 4294967295. If it wrapped to 0,
    // the hint would come back for another five starts.
    const Case cases[] = {
        {0, true, 1},           {4, true, 5},
        {5, false, 6},          {6, false, 7},
        {4294967294u, false, 4294967295u}, {4294967295u, false, 4294967295u},
    };
    // A start other than zero shows that the end time is counted from the start.
    const TimePoint start = TimePoint{} + std::chrono::hours(3);
    for (const Case& c : cases) {
        const TimePoint until = hint_until(start, c.hint_shown);
        // No hint is expressed as an end time equal to the start, a period that is already over.
        EXPECT_EQ(until, c.hint ? start + std::chrono::seconds(7) : start) << c.hint_shown;
        EXPECT_EQ(next_hint_shown(c.hint_shown), c.stored) << c.hint_shown;
    }
}

TEST(RouteChoice, DirectSettingPicksTheRoute) {
    EXPECT_EQ(route_mode(true), RouteMode::DirectFirst);
    EXPECT_EQ(route_mode(false), RouteMode::WindowsOnly);
}

TEST(FixedFormats, OnlyEntriesWithAModeAreMapped) {
    Settings settings;
    const ModeChoice p60{1920, 1080, 60.0, "NV12"};
    const ModeChoice p50{1280, 720, 50.0, "YUY2"};
    settings.devices["\\\\?\\usb#a"].mode = p60;
    // This entry exists but has no mode, so it must not reach the map; the size of 2 below proves
    // that.
    settings.devices["\\\\?\\usb#b"].name = "Named only";
    settings.devices["\\\\?\\USB#C"].mode = p50; // kept under the key as read
    const auto map = fixed_format_map(settings);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("\\\\?\\usb#a"), p60);
    EXPECT_EQ(map.at("\\\\?\\USB#C"), p50);
    EXPECT_TRUE(fixed_format_map(Settings{}).empty());
}

TEST(StartupFailure, MessageNamesTheStepAndTheErrorCode) {
    struct Case {
        StartupFailure step;
        const char* word;
    };
    const Case cases[] = {
        {StartupFailure::Event, "Ereignis"},
        {StartupFailure::Window, "Fenster"},
        {StartupFailure::CaptureThread, "Aufnahme-Thread"},
        {StartupFailure::SoundThread, "Ton-Thread"},
        {StartupFailure::RenderThread, "Zeichen-Thread"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startup_failure_word(c.step), c.word);
        const std::string message = startup_failure_message(c.step, 1450);
        EXPECT_NE(message.find(c.word), std::string::npos) << message;
        // The error code must appear in decimal, next to the word for the failed step.
        EXPECT_NE(message.find("1450"), std::string::npos) << message;
        EXPECT_EQ(message.back(), '\n');
    }
}

} // namespace
} // namespace ls

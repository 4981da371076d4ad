/*
 * Checks the German and English text table and the functions that put values and numbers into its
 * texts. Two tests walk the whole table by index and hold each text to general rules, while the
 * others compare chosen texts and results with literal expectations, mostly kept in case arrays.
 * Loops use EXPECT, so one bad row does not hide the next, and many add a trace that names the
 * row. The language is mostly passed explicitly; the one test that switches the process-wide
 * language puts it back.
 */
#include "texts/texts.h"

#include "base/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <string_view>

namespace ls {
namespace {

// Counts matches that do not overlap, since each search resumes behind the last match: "{}{}"
// holds "{}" twice. The searched string must not be empty, because the position would then never
// advance and the loop would not end.
std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// Lets the tests walk the table by number, which relies on the keys running from 0 to
// text_key_count - 1 without gaps.
TextKey key_at(std::size_t index) { return static_cast<TextKey>(index); }

// How many values the callers fill into each text; every other text takes none.
const std::pair<TextKey, std::size_t> filled_texts[] = {
    {TextKey::menu_automatic_with, 1}, {TextKey::menu_direct_fallback, 1}, {TextKey::menu_direct_state, 1},
    {TextKey::dialog_prompt, 1},       {TextKey::notice_volume, 1},        {TextKey::status_opening, 1},
    {TextKey::status_busy, 1},         {TextKey::status_open_failed, 2},   {TextKey::overlay_ready_after, 1},
    {TextKey::reason_failed, 1},
};

// A key missing from the list counts as taking no value, so a new text with a placeholder fails
// the table test until it is listed above.
std::size_t values_filled(TextKey key) {
    for (const auto& [filled, values] : filled_texts) {
        if (filled == key) return values;
    }
    return 0;
}

TEST(TextTable, EveryKeyHasBothLanguagesWithThePlaceholdersItsCallersFill) {
    for (std::size_t i = 0; i < text_key_count; ++i) {
        const std::string_view german = text(key_at(i), Language::German);
        const std::string_view english = text(key_at(i), Language::English);
        SCOPED_TRACE(testing::Message() << "key index " << i << ": " << english);
        EXPECT_FALSE(german.empty());
        EXPECT_FALSE(english.empty());
        // Each language is held to the listed number rather than to the other language, so a
        // placeholder missing from both is noticed as well.
        EXPECT_EQ(count(german, "{}"), values_filled(key_at(i)));
        EXPECT_EQ(count(english, "{}"), values_filled(key_at(i)));
        // Tabs and line breaks are structure, not wording: "Vollbild\tDoppelklick, F11" has one
        // tab, so its English text needs one too.
        EXPECT_EQ(count(german, "\t"), count(english, "\t"));
        EXPECT_EQ(count(german, "\n"), count(english, "\n"));
    }
}

// The typographic rules, checked over the whole table: a typographic character
// turned into its ASCII look-alike anywhere is caught.
TEST(TextTable, EveryTextFollowsTheTypographicRules) {
    // Compares plain characters because the texts hold UTF-8 bytes that can be negative as char,
    // which std::isdigit does not accept.
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < text_key_count; ++i) {
        for (const Language lang : {Language::German, Language::English}) {
            const std::string_view t = text(key_at(i), lang);
            SCOPED_TRACE(testing::Message() << "key index " << i << ": " << t);
            // The searches below work on bytes. In valid UTF-8 the bytes of a multi-byte character
            // are all above the ASCII range, so an ASCII search cannot hit the inside of one.
            EXPECT_TRUE(is_valid_utf8(t));
            EXPECT_EQ(t.find('\''), std::string_view::npos) << "apostrophe is \u2019";
            EXPECT_EQ(t.find('"'), std::string_view::npos) << "quotes are typographic";
            // Two full stops are enough to catch a spelled-out "..." while the single one that
            // ends a sentence passes.
            EXPECT_EQ(t.find(".."), std::string_view::npos) << "ellipsis is \u2026";
            EXPECT_EQ(t.find(" - "), std::string_view::npos) << "a dash is \u2013";
            // Visits every hyphen and rejects just those between two digits: "16-235" fails,
            // "Right-click" passes. The bounds come first in the condition, so a hyphen at either
            // end of the text never reads outside it.
            for (std::size_t at = t.find('-'); at != std::string_view::npos; at = t.find('-', at + 1)) {
                EXPECT_FALSE(at > 0 && at + 1 < t.size() && is_digit(t[at - 1]) && is_digit(t[at + 1]))
                    << "a number range takes \u2013";
            }
            // U+201C closes a German quotation but opens an English one, so each language needs
            // its own pair. Equal counts show that the quotes are balanced, not that they stand in
            // the right order. The mark that belongs to the other language alone must not occur.
            if (lang == Language::German) {
                EXPECT_EQ(count(t, "\u201e"), count(t, "\u201c")) << "German quotes \u201e \u201c";
                EXPECT_EQ(count(t, "\u201d"), 0u);
            } else {
                EXPECT_EQ(count(t, "\u201c"), count(t, "\u201d")) << "English quotes \u201c \u201d";
                EXPECT_EQ(count(t, "\u201e"), 0u);
            }
        }
    }
}

struct Exact {
    TextKey key;
    Language language;
    std::string_view expected;
};

// Typographic characters spelled as code points, so the check does not depend
// on how this file is encoded.
const Exact exact_texts[] = {
    {TextKey::menu_name_card, Language::German, "Dieser Karte einen Namen geben \u2026"},
    {TextKey::menu_range_limited, Language::English, "Limited range (16\u2013235, usual)"},
    {TextKey::menu_deinterlace_off, Language::English, "Don\u2019t deinterlace"},
    {TextKey::dialog_prompt, Language::German, "Eigener Name f\u00fcr \u201e{}\u201c (leer lassen = Name von Windows):"},
    {TextKey::dialog_prompt, Language::English, "Your own name for \u201c{}\u201d (leave empty = Windows name):"},
    {TextKey::reason_fixed_format, Language::English,
     "fixed format chosen (Format \u203a Automatic captures directly from the card)"},
    {TextKey::menu_range_tip, Language::German, "Tipp: Schwarz wirkt grau oder Farben blass \u2192 Bereich umstellen"},
    {TextKey::hint_mouse, Language::English,
     "Right-click: menu and settings  \u00b7  Double-click: full screen  \u00b7  Wheel: volume"},
    {TextKey::menu_no_vsync_hint, Language::German,
     "Zeigt jedes Bild sofort \u2013 bis zu ein Monitorbild schneller, kann aber einen waagerechten Riss zeigen "
     "(\u201eVSync aus\u201c)"},
    {TextKey::menu_full_screen, Language::German, "Vollbild\tDoppelklick, F11"},
    {TextKey::menu_sound, Language::German, "Ton\tM"},
    {TextKey::status_no_device, Language::English,
     "No capture card found.\nConnect one or pick a device from the menu (right-click)."},
    {TextKey::menu_format, Language::German, "Format"},
    {TextKey::reason_only_pro, Language::German, "gibt es bisher nur f\u00fcr Magewell Pro Capture"},
};

TEST(TextTable, TypographicCharactersAreExact) {
    for (const Exact& c : exact_texts) {
        EXPECT_EQ(text(c.key, c.language), c.expected);
    }
}

TEST(TextTable, LookupFollowsTheProcessLanguage) {
    // The language is shared by the whole process, so a test running later would see the change.
    // The checks below are EXPECT, which carry on after a failure, so the last line still restores
    // it.
    const Language before = language();
    for (const Language lang : {Language::German, Language::English}) {
        set_language(lang);
        EXPECT_EQ(language(), lang);
        // Called without a language, text and decimal have to follow the one just set.
        EXPECT_EQ(text(TextKey::menu_quit), lang == Language::German ? "Beenden" : "Quit");
        EXPECT_EQ(decimal(12.5, 1), lang == Language::German ? "12,5" : "12.5");
    }
    set_language(before);
}

struct FillCase {
    std::string_view templ;
    std::string_view value;
    std::string_view all;   // fill
    std::string_view first; // fill_first
};

// One value goes into every placeholder with fill, but into the leftmost alone with fill_first:
// "{} ({})" with "a" gives "a (a)" and "a ({})". Only the exact pair "{}" counts, so in "{{}}" the
// inner two characters are replaced and the outer braces stay, giving "{x}".
const FillCase fill_cases[] = {
    {"Automatisch ({})", "USB Video", "Automatisch (USB Video)", "Automatisch (USB Video)"},
    {"{} ({})", "a", "a (a)", "a ({})"},
    {"no placeholder", "x", "no placeholder", "no placeholder"},
    {"{}", "", "", ""},
    {"{}{}", "v", "vv", "v{}"},
    // A value that itself looks like a placeholder is not filled again.
    {"[{}] [{}]", "{}", "[{}] [{}]", "[{}] [{}]"},
    {"{ } {x} {}", "1", "{ } {x} 1", "{ } {x} 1"},
    {"{{}}", "x", "{x}", "{x}"},
    {"Lautst\u00e4rke {} %", "35", "Lautst\u00e4rke 35 %", "Lautst\u00e4rke 35 %"},
};

TEST(Fill, ReplacesEveryOrOnlyTheFirstPlaceholder) {
    for (const FillCase& c : fill_cases) {
        SCOPED_TRACE(c.templ);
        EXPECT_EQ(fill(c.templ, c.value), c.all);
        EXPECT_EQ(fill_first(c.templ, c.value), c.first);
    }
}

// An initializer_list merely refers to its elements. Brace-initializing this aggregate directly in
// the constant array keeps them alive as long as the array; a constructor that took the list and
// stored it would leave it dangling.
struct ListCase {
    std::string_view templ;
    std::initializer_list<std::string_view> values;
    std::string_view filled;
};

// Values are placed by position in the template; what a value contains is
// never looked at again.
const ListCase list_cases[] = {
    {"{} ({})", {"a", "b"}, "a (b)"},
    {"{} ({})", {"Cam {}", "0x80070005"}, "Cam {} (0x80070005)"},
    {"{} ({})", {"{}", "{}"}, "{} ({})"},
    {"{} ({})", {"{", "}"}, "{ (})"},
    {"{}{}", {"x", "y"}, "xy"},
    {"{} ({})", {"only"}, "only ({})"},
    {"{}", {"a", "b"}, "a"},
    {"none", {"a"}, "none"},
    {"{} ({})", {}, "{} ({})"},
};

// Unlike the single-value fill, a list uses each value once: {"only"} turns "{} ({})" into "only
// ({})". Placeholders without a value stay as they are, and surplus values are dropped.
TEST(Fill, ListFillsEachPlaceholderWithItsOwnValue) {
    for (const ListCase& c : list_cases) {
        SCOPED_TRACE(c.templ);
        EXPECT_EQ(fill(c.templ, c.values), c.filled);
    }
}

TEST(Fill, TwoValueTextTakesNameThenError) {
    struct Case {
        std::string_view name;
        std::string_view error;
    };
    // The values with braces are the hard ones: filling one value after the other would put the
    // error into the "{}" of "Cam {}" instead of into the parentheses.
    const Case cases[] = {{"USB Video", "0x80070005"}, {"Cam {}", "0x80070005"}, {"{}", "{}"}, {"Karte", "{} {}"}};
    for (const Language lang : {Language::German, Language::English}) {
        const std::string_view templ = text(TextKey::status_open_failed, lang);
        // Splits the template so that the expected text can be built without fill. The name
        // replaces the first two characters, which must be the "{}", and the rest resumes 5
        // characters on, behind " ({})". For a template "{} X ({})", open is 4, the middle is " X"
        // and nothing follows.
        const std::size_t open = templ.find(" ({})");
        // Has to be an ASSERT: with npos the offsets below would be meaningless.
        ASSERT_NE(open, std::string_view::npos);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " / " << c.error);
            const std::string filled = fill(templ, {c.name, c.error});
            // The name stands first and the error in the parentheses, each exactly as given.
            const std::string expected = std::string(c.name) + std::string(templ.substr(2, open - 2)) + " (" +
                                         std::string(c.error) + ")" + std::string(templ.substr(open + 5));
            EXPECT_EQ(filled, expected);
        }
    }
}

// 1e300 and the largest double as they really are, digit for digit.
constexpr std::string_view huge_english =
    "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137508044786404370"
    "444383288387817694252323536043057564479218478670698284838720092657580373783023379478809005936895323497079"
    "9945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.00";
constexpr std::string_view huge_german =
    "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137508044786404370"
    "444383288387817694252323536043057564479218478670698284838720092657580373783023379478809005936895323497079"
    "9945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160,00";
constexpr std::string_view max_english =
    "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540"
    "458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133"
    "942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.00";
constexpr std::string_view max_german =
    "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540"
    "458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133"
    "942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368,00";

struct DecimalCase {
    double value;
    int decimals;
    std::string_view german;
    std::string_view english;
};

// The sign depends on the rounded result, not on the input: -0.004 with 2 decimals becomes "0.00",
// while -0.006 becomes "-0.01". Rounding may carry into the whole part, as 2.999 to "3.00", and 0
// decimals leave out the separator. The largest values need over 300 digits, so a short fixed
// buffer would not hold them.
const DecimalCase decimal_cases[] = {
    {59.94, 2, "59,94", "59.94"},
    {12.5, 1, "12,5", "12.5"},
    {60.0, 2, "60,00", "60.00"},
    {59.94, 0, "60", "60"},
    {0.0, 1, "0,0", "0.0"},
    {3.14159, 2, "3,14", "3.14"},
    {2.999, 2, "3,00", "3.00"},
    {1234567.891, 1, "1234567,9", "1234567.9"}, // never a thousands separator
    {-1.25, 1, "-1,2", "-1.2"},                 // exact tie: the printf rule rounds to even
    {119.88, 1, "119,9", "119.9"},
    // Rounded to zero: no sign.
    {-0.0, 2, "0,00", "0.00"},
    {-0.0, 0, "0", "0"},
    {-0.004, 2, "0,00", "0.00"},
    {-0.001, 2, "0,00", "0.00"},
    {-0.4, 0, "0", "0"},
    {-0.006, 2, "-0,01", "-0.01"},
    {-1e-300, 1, "0,0", "0.0"},
    // No number at all: the dash that stands for "no value".
    {std::numeric_limits<double>::infinity(), 2, "\u2013", "\u2013"},
    {-std::numeric_limits<double>::infinity(), 1, "\u2013", "\u2013"},
    {std::numeric_limits<double>::quiet_NaN(), 2, "\u2013", "\u2013"},
    {-std::numeric_limits<double>::quiet_NaN(), 0, "\u2013", "\u2013"},
    // Huge values are written in full, exactly.
    {1e21, 2, "1000000000000000000000,00", "1000000000000000000000.00"},
    {-0x1p100, 0, "-1267650600228229401496703205376", "-1267650600228229401496703205376"},
    {1e300, 2, huge_german, huge_english},
    {std::numeric_limits<double>::max(), 2, max_german, max_english},
};

TEST(Decimal, FixedDecimalsWithTheSeparatorOfTheLanguage) {
    for (const DecimalCase& c : decimal_cases) {
        SCOPED_TRACE(c.value);
        // The language is given in the call, so the result must not depend on the process
        // language.
        EXPECT_EQ(decimal(c.value, c.decimals, Language::German), c.german);
        EXPECT_EQ(decimal(c.value, c.decimals, Language::English), c.english);
    }
}

} // namespace
} // namespace ls

/*
 * Checks how a raw Windows command line becomes a list of arguments and how that list becomes
 * start-up options. Splitting comes first and removes the quotes; the option reader then searches
 * the whole list for exact words, the program path included. Both halves are tables of cases in
 * UTF-16, and a last test runs the two steps one after the other.
 */
#include "main/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ls {
namespace {

using Args = std::vector<std::u16string>;

// The name becomes part of the test's name, so it must be unique in its table and use only
// letters, digits and underscores.
struct SplitCase {
    const char* name;
    std::u16string line;
    Args expected;
};

// GoogleTest finds this by argument lookup and prints the case name on a failure; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Split : public testing::TestWithParam<SplitCase> {};

// The entire list is compared, so a lost empty argument or one too many fails as well.
TEST_P(Split, FollowsTheWindowsRules) {
    EXPECT_EQ(split_command_line(GetParam().line), GetParam().expected);
}

// Past the program path, backslashes matter only before a quote: each pair gives one, and an odd
// one left over makes the quote literal. Three backslashes and a quote thus give one backslash and
// a quote, while four give two backslashes and open a group. Inside a group a doubled quote yields
// one quote and the group stays open: of four quotes in a row, the first opens, the next two give
// a quote and the last closes. Even an empty line yields one entry, the empty program path.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    testing::Values(
        SplitCase{"empty", u"", {u""}},
        SplitCase{"program_only", u"C:\\app.exe", {u"C:\\app.exe"}},
        SplitCase{"quoted_program_with_space", u"\"C:\\Program Files\\app.exe\" --lang en",
                  {u"C:\\Program Files\\app.exe", u"--lang", u"en"}},
        // In the program path a backslash never escapes; quotes only toggle.
        SplitCase{"program_backslash_before_quote", u"\"C:\\a b\\\"x y", {u"C:\\a b\\x", u"y"}},
        SplitCase{"program_quotes_in_middle", u"C:\\dir\\\"x y\"\\a.exe z", {u"C:\\dir\\x y\\a.exe", u"z"}},
        SplitCase{"leading_space_gives_empty_program", u" a", {u"", u"a"}},
        SplitCase{"program_ends_at_tab", u"p\ta", {u"p", u"a"}},
        SplitCase{"quoted_and_plain", u"p \"abc\" d e", {u"p", u"abc", u"d", u"e"}},
        SplitCase{"backslashes_without_quote_are_literal", u"p a\\\\\\b d\"e f\"g h",
                  {u"p", u"a\\\\\\b", u"de fg", u"h"}},
        SplitCase{"odd_backslashes_escape_quote", u"p a\\\\\\\"b c d", {u"p", u"a\\\"b", u"c", u"d"}},
        SplitCase{"even_backslashes_then_quote_groups", u"p a\\\\\\\\\"b c\" d e",
                  {u"p", u"a\\\\b c", u"d", u"e"}},
        SplitCase{"single_backslash_quote", u"p \\\"", {u"p", u"\""}},
        SplitCase{"doubled_quote_inside_group", u"p a\"b\"\" c d", {u"p", u"ab\" c d"}},
        SplitCase{"four_quotes", u"p \"\"\"\"", {u"p", u"\""}},
        SplitCase{"three_quotes_unterminated", u"p \"\"\" x", {u"p", u"\" x"}},
        SplitCase{"empty_quoted_argument", u"p \"\" x", {u"p", u"", u"x"}},
        SplitCase{"closing_quote_then_blank", u"p a\"\" b", {u"p", u"a", u"b"}},
        SplitCase{"unterminated_group", u"p \"a b", {u"p", u"a b"}},
        SplitCase{"trailing_backslashes", u"p a\\\\ b\\", {u"p", u"a\\\\", u"b\\"}},
        SplitCase{"trailing_spaces", u"p a   ", {u"p", u"a"}},
        SplitCase{"tabs_and_spaces", u"p\t a \t\tb\t", {u"p", u"a", u"b"}},
        SplitCase{"tab_inside_quotes_kept", u"p \"a\tb\"", {u"p", u"a\tb"}},
        SplitCase{"line_feed_is_not_a_separator", u"p a\nb", {u"p", u"a\nb"}},
        SplitCase{"unpaired_surrogate_kept", std::u16string(u"p x") + char16_t(0xD800),
                  {u"p", std::u16string(u"x") + char16_t(0xD800)}}),
    [](const testing::TestParamInfo<SplitCase>& p) { return std::string(p.param.name); });

// The expected values stand in the order language, mode, frames, dark. Dark is true unless the
// light theme is asked for.
struct OptionsCase {
    const char* name;
    Args arguments;
    StartupOptions expected;
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class Options : public testing::TestWithParam<OptionsCase> {};

// The fields are compared one by one, so a failure names the option that differs.
TEST_P(Options, ReadsEverySearch) {
    const StartupOptions got = read_startup_options(GetParam().arguments);
    const StartupOptions& want = GetParam().expected;
    EXPECT_EQ(got.language, want.language);
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_EQ(got.dark, want.dark);
}

constexpr auto en = Language::English;
constexpr auto de = Language::German;
constexpr auto none = std::nullopt;
// Half of a surrogate pair is not valid UTF-16. Appended to "en" it makes a value that must be
// ignored, not shortened to "en".
const std::u16string lone_surrogate(1, char16_t(0xDC00));

// Only the first --lang or --theme counts, even if its value is unknown: "--lang fr --lang de"
// leaves the language unset instead of going on to "de". The comparison mode wins over the probe
// in either order, and frames is set only when the final mode is Probe, so --vergleich --probe
// --frames leaves it false. Values are case-sensitive, and an option at the end without a value
// changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    testing::Values(
        OptionsCase{"nothing", {u"p"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"lang_en", {u"p", u"--lang", u"en"}, {en, RunMode::Normal, false, true}},
        OptionsCase{"lang_english", {u"p", u"--lang", u"english"}, {en, RunMode::Normal, false, true}},
        OptionsCase{"lang_en_gb", {u"p", u"--lang", u"en-GB"}, {en, RunMode::Normal, false, true}},
        OptionsCase{"lang_de_at", {u"p", u"--lang", u"de-AT"}, {de, RunMode::Normal, false, true}},
        OptionsCase{"lang_fr", {u"p", u"--lang", u"fr"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"lang_capitals", {u"p", u"--lang", u"EN"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"lang_single_letter", {u"p", u"--lang", u"e"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"lang_last", {u"p", u"--lang"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"lang_only_first_counts", {u"p", u"--lang", u"fr", u"--lang", u"de"},
                    {none, RunMode::Normal, false, true}},
        OptionsCase{"lang_invalid_unicode", {u"p", u"--lang", u"en" + lone_surrogate},
                    {none, RunMode::Normal, false, true}},
        OptionsCase{"lang_option_is_case_sensitive", {u"p", u"--LANG", u"de"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"lang_whole_argument_only", {u"p", u"--lang=de"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"program_path_takes_part", {u"--probe"}, {none, RunMode::Probe, false, true}},
        OptionsCase{"probe", {u"p", u"--probe"}, {none, RunMode::Probe, false, true}},
        OptionsCase{"probe_frames", {u"p", u"--frames", u"--probe"}, {none, RunMode::Probe, true, true}},
        OptionsCase{"frames_without_probe", {u"p", u"--frames"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"probe_then_vergleich", {u"p", u"--probe", u"--vergleich"},
                    {none, RunMode::Comparison, false, true}},
        OptionsCase{"vergleich_then_probe_frames", {u"p", u"--vergleich", u"--probe", u"--frames"},
                    {none, RunMode::Comparison, false, true}},
        OptionsCase{"theme_light", {u"p", u"--theme", u"light"}, {none, RunMode::Normal, false, false}},
        OptionsCase{"theme_capital", {u"p", u"--theme", u"Light"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"theme_other", {u"p", u"--theme", u"dark"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"theme_last", {u"p", u"--theme"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"theme_only_first_counts", {u"p", u"--theme", u"x", u"--theme", u"light"},
                    {none, RunMode::Normal, false, true}},
        OptionsCase{"light_elsewhere_without_theme", {u"p", u"light"}, {none, RunMode::Normal, false, true}},
        OptionsCase{"theme_light_among_others", {u"p", u"--probe", u"--theme", u"light", u"--lang", u"de"},
                    {de, RunMode::Probe, false, false}},
        // A value may itself be an option name; both searches still see it.
        OptionsCase{"lang_value_is_an_option", {u"p", u"--lang", u"--probe"}, {none, RunMode::Probe, false, true}}),
    [](const testing::TestParamInfo<OptionsCase>& p) { return std::string(p.param.name); });

// Quotes are gone once the line is split, so a quoted "--theme" is still recognised as an option
// and "de" as its plain value.
TEST(Options, SplitLineWithQuotedValues) {
    const StartupOptions got =
        read_startup_options(split_command_line(u"\"C:\\Program Files\\Lumastrand\\lumastrand.exe\" --lang \"de\" "
                                                u"\"--theme\" light"));
    EXPECT_EQ(got.language, Language::German);
    EXPECT_FALSE(got.dark);
    EXPECT_EQ(got.mode, RunMode::Normal);
}

} // namespace
} // namespace ls

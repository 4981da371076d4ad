/*
 * Checks, from tables of names, how the name of a video card leads to the sound endpoint that
 * belongs to it. The first two tables cover the telling words of a name and its key. The third
 * covers match_source, whose expected results rest on both: an endpoint containing the key is
 * taken first, and shared words decide otherwise. The last test covers resolve_source, where the
 * user's setting decides whether that matching is used. No state passes from one test to another.
 */
#include "audio/matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ls {
namespace {

// The position goes into the id, so endpoints of one list differ even if their names are equal:
// the third gets "{0.0.1.00000000}.{2}".
std::vector<SoundEndpoint> endpoints(std::initializer_list<const char*> names) {
    std::vector<SoundEndpoint> out;
    int i = 0;
    for (const char* name : names) out.push_back({"{0.0.1.00000000}.{" + std::to_string(i++) + "}", name});
    return out;
}

struct WordCase {
    const char* label;
    const char* name;
    // Expected words, lower-cased and in order of appearance. The vectors are compared whole, so a
    // lost repetition or a changed order fails too.
    std::vector<std::string> words;
};

class NameWords : public testing::TestWithParam<WordCase> {};

TEST_P(NameWords, KeepsOnlyTellingWords) { EXPECT_EQ(name_words(GetParam().name), GetParam().words); }

// Labels become test names, so they must be unique within a table and hold only letters, digits
// and underscores. Some literals are split, as in "\x89""CRAN", because a hex escape takes in
// every hex digit after it and would swallow the C. In "XYZ 1080P60 Video" the letter P keeps
// 1080p60 from counting as digits only, while the 60 of "Cam-Link_4K/60 (USB)" is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, NameWords,
    testing::Values(WordCase{"empty", "", {}},
                    WordCase{"one_byte_and_stop_words", "Game Capture HD60 S+", {"hd60"}},
                    WordCase{"digits_inside_a_word_stay", "XYZ 1080P60 Video", {"xyz", "1080p60"}},
                    WordCase{"separators", "Cam-Link_4K/60 (USB)", {"cam", "link"}},
                    WordCase{"repetitions_kept", "Nova nova NOVA", {"nova", "nova", "nova"}},
                    WordCase{"accents_lowered", "\xC3\x89lan \xC3\x89""CRAN", {"\xC3\xA9lan", "\xC3\xA9""cran"}},
                    // A single accented letter is two bytes long and stays.
                    WordCase{"two_byte_letter", "\xC3\x89 x", {"\xC3\xA9"}},
                    WordCase{"cyrillic", "\xD0\x9A\xD0\x90\xD0\xA0\xD0\xA2\xD0\x90 USB",
                             {"\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0"}},
                    // Only 0-9 count as "digits only"; other decimal digits are a word.
                    WordCase{"arabic_indic_digits", "\xD9\xA1\xD9\xA2 1080", {"\xD9\xA1\xD9\xA2"}},
                    WordCase{"all_stop_words", "HDMI Capture Device Mikrofon Eingang", {}},
                    WordCase{"cjk", "\xE8\xA6\x96\xE8\xA8\x8A-\xE6\x93\xB7\xE5\x8F\x96",
                             {"\xE8\xA6\x96\xE8\xA8\x8A", "\xE6\x93\xB7\xE5\x8F\x96"}}),
    [](const auto& p) { return std::string(p.param.label); });

struct KeyCase {
    const char* label;
    const char* name;
    // Expected key, trimmed and lower-cased; it may be empty, which differs from having no
    // parentheses, where the whole name is the key.
    const char* key;
};

class MatchKey : public testing::TestWithParam<KeyCase> {};

TEST_P(MatchKey, TakesTheParenthesisedPart) { EXPECT_EQ(match_key(GetParam().name), GetParam().key); }

// The key runs from the first "(" to the last ")", so "X (a (b) c) d" gives "a (b) c" with the
// inner pair intact. If that ")" is absent or stands before the "(", the whole name is used
// instead, as for "A) B (C". Trimming covers the no-break space and the ideographic space as well
// as ASCII blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchKey,
    testing::Values(KeyCase{"parenthesised", "Elgato (Cam Link 4K)", "cam link 4k"},
                    KeyCase{"no_parenthesis", "  USB Video\t", "usb video"},
                    KeyCase{"open_without_close", "Foo (Bar", "foo (bar"},
                    KeyCase{"close_before_open", "A) B (C", "a) b (c"},
                    KeyCase{"first_open_last_close", "X (a (b) c) d", "a (b) c"},
                    KeyCase{"empty_parentheses", "Card (  )", ""},
                    KeyCase{"unicode_spaces_trimmed", "Card (\xC2\xA0""Dock\xE3\x80\x80)", "dock"},
                    KeyCase{"lower_cased_fully", "\xC3\x9C""BER (\xC3\x84RGER)", "\xC3\xA4rger"},
                    KeyCase{"empty", "", ""}),
    [](const auto& p) { return std::string(p.param.label); });

struct MatchCase {
    const char* label;
    const char* video;
    // Order is part of the case: the first endpoint containing the key wins, but among equal word
    // scores the last one does.
    std::vector<SoundEndpoint> endpoints;
    int expected; // index into endpoints, -1 = no match
};

class MatchSource : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchSource, PicksTheCardsInput) {
    const MatchCase& c = GetParam();
    const std::optional<SoundEndpoint> match = match_source(c.video, c.endpoints);
    if (c.expected < 0) {
        // The message is evaluated only when the check fails, and then `match` holds a value, so
        // reading its name is valid.
        EXPECT_FALSE(match.has_value()) << match->name;
    } else {
        // Must be fatal: the next line dereferences `match`.
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(*match, c.endpoints[static_cast<std::size_t>(c.expected)]);
    }
}

// Word scores are measured against the number of words in the video name, and half is enough. "One
// Two Three Four" has four words, so "Four Audio" with one fails and "Three Four" with two
// matches. "Nova Nova" scores two of four against "Nova Orbit Zeta Kilo", because each repetition
// in the endpoint name counts. A name without telling words must match nothing, although zero hits
// would be half of zero words.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchSource,
    testing::Values(
        MatchCase{"contained_key", "USB Video",
                  endpoints({"Mikrofon (Realtek High Definition Audio)", "Digital Audio Interface (USB Video)"}), 1},
        MatchCase{"cam_link", "Cam Link 4K", endpoints({"Mikrofon (Cam Link 4K)"}), 0},
        MatchCase{"parenthesised_key", "Elgato (Cam Link 4K)", endpoints({"Line In", "Cam Link 4K Audio"}), 1},
        MatchCase{"word_pass", "Game Capture HD60 S+", endpoints({"Microphone (Realtek)", "HD60 S+ Audio"}), 1},
        MatchCase{"first_containing_wins", "USB Video", endpoints({"USB Video Audio A", "USB Video Audio B"}), 0},
        // The key is the whole name: "live" alone would pick the microphone.
        MatchCase{"open_without_close", "AVerMedia (Live", endpoints({"Live Mic", "AVerMedia (Live Gamer)"}), 1},
        MatchCase{"stop_words_only", "HDMI Capture", endpoints({"HDMI Audio", "Capture Input"}), -1},
        MatchCase{"half_the_words", "XYZ 1080P60 Video", endpoints({"XYZ Audio", "Line In"}), 0},
        MatchCase{"equal_scores_later_wins", "Alpha Beta", endpoints({"Alpha Mic", "Beta Speaker", "Line In"}), 1},
        MatchCase{"higher_score_wins", "Alpha Beta Gamma", endpoints({"Alpha Beta X", "Gamma Beta"}), 1},
        MatchCase{"higher_score_before", "Alpha Beta Gamma", endpoints({"Alpha Beta Gamma2", "Gamma Y"}), 0},
        MatchCase{"less_than_half", "One Two Three Four", endpoints({"Four Audio"}), -1},
        MatchCase{"exactly_half", "One Two Three Four", endpoints({"Four Audio", "Three Four"}), 1},
        MatchCase{"repeated_word_counts_twice", "Nova Orbit Zeta Kilo", endpoints({"Nova Nova"}), 0},
        MatchCase{"accents_contained", "\xC3\x89lan Carte", endpoints({"Mic", "\xC3\x89LAN CARTE Audio"}), 1},
        MatchCase{"cyrillic_contained",
                  "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0 \xD0\x97\xD0\xB0\xD1\x85\xD0\xB2\xD0\xB0\xD1\x82\xD0\xB0",
                  endpoints({"\xD0\x9C\xD0\xB8\xD0\xBA\xD1\x80\xD0\xBE\xD1\x84\xD0\xBE\xD0\xBD",
                             "\xD0\x9A\xD0\x90\xD0\xA0\xD0\xA2\xD0\x90 \xD0\x97\xD0\x90\xD0\xA5\xD0\x92\xD0\x90"
                             "\xD0\xA2\xD0\x90 (\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA)"}),
                  1},
        MatchCase{"cjk_words", "\xE8\xA6\x96\xE8\xA8\x8A \xE6\x93\xB7\xE5\x8F\x96\xE5\x8D\xA1 Pro",
                  endpoints({"\xE6\x93\xB7\xE5\x8F\x96\xE5\x8D\xA1 \xE9\x9F\xB3\xE8\xA8\x8A"}), 0},
        MatchCase{"digits_only_ignored", "Cam 1080 60", endpoints({"1080 60 Mic"}), -1},
        MatchCase{"unreadable_name_skipped", "Zeta Card", endpoints({"", "Zeta Sound"}), 1},
        // An empty key contains in nothing; otherwise the first endpoint would play.
        MatchCase{"empty_video_name", "", endpoints({"Mikrofon (Realtek)", "Line In"}), -1},
        MatchCase{"empty_key_no_words", "Capture ()", endpoints({"Mikrofon (Realtek)"}), -1},
        MatchCase{"empty_key_word_pass", "Zeta ( )", endpoints({"Mic", "Zeta Sound"}), 1},
        MatchCase{"no_endpoints", "USB Video", {}, -1}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(ResolveSource, FollowsTheSetting) {
    // The second id is in capitals so that the cases below can tell an exact id comparison from
    // one that ignores case.
    const std::vector<SoundEndpoint> list = {{"{a}", "Mikrofon (Realtek)"}, {"{B}", "Digital Audio Interface (USB Video)"}};
    struct Case {
        SoundSource source;
        const char* video;
        int expected;
    };
    // Auto goes by the video name, Off gives nothing whatever the name, and Id looks at the id
    // alone, so "{B}" is found even with an empty video name. An id that is not in the list does
    // not fall back to Auto: "{b}" gives nothing although "USB Video" would match the second
    // endpoint by name.
    const Case cases[] = {
        {{SoundSource::Kind::Auto, {}}, "USB Video", 1},
        {{SoundSource::Kind::Auto, {}}, "", -1},
        {{SoundSource::Kind::Off, {}}, "USB Video", -1},
        {{SoundSource::Kind::Id, "{a}"}, "USB Video", 0},
        {{SoundSource::Kind::Id, "{b}"}, "USB Video", -1}, // ids differ in case: another id
        {{SoundSource::Kind::Id, "{A}"}, "", -1},
        {{SoundSource::Kind::Id, "{B}"}, "", 1},
        {{SoundSource::Kind::Id, ""}, "USB Video", -1},
    };
    for (const Case& c : cases) {
        const std::optional<SoundEndpoint> got = resolve_source(c.source, c.video, list);
        if (c.expected < 0) {
            EXPECT_FALSE(got.has_value()) << c.source.id << " / " << c.video;
        } else {
            ASSERT_TRUE(got.has_value()) << c.source.id << " / " << c.video;
            EXPECT_EQ(*got, list[static_cast<std::size_t>(c.expected)]);
        }
    }
}

} // namespace
} // namespace ls

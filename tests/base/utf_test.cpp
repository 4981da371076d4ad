/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, including what becomes of
 * malformed input. Broken text does not make a conversion fail: the bad part is replaced by
 * U+FFFD, and the separate validity functions tell whether the input was well formed. Tables cover
 * the edges and the malformed forms, then the round-trip tests send whole texts and each scalar
 * value through append_utf8, decode_utf8 and both converters.
 */
#include "base/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace ls {
namespace {

constexpr char16_t fffd = u'\uFFFD';

// valid is stored on its own because the output cannot reveal it: a correctly encoded U+FFFD is
// valid yet looks the same as a replacement.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string utf16;
    bool valid;
};

// GoogleTest uses this operator to print a parameter, so a failure shows the case name instead of
// the raw contents of the struct.
std::ostream& operator<<(std::ostream& out, const Utf8Case& c) { return out << c.name; }

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, ReplacesEachMaximalSubpartOnce) {
    const auto& param = GetParam();
    EXPECT_EQ(utf8_to_utf16(param.bytes), param.utf16);
    EXPECT_EQ(is_valid_utf8(param.bytes), param.valid);
}

// A cut-off sequence gives one U+FFFD for as many bytes as could still have begun a valid
// character: E2 82 gives one. ED A0 80 gives three, because A0 may not follow ED, and each
// remaining byte then stands alone. In the last row F1 80 80, E1 80 and C2 give one each before
// "b", a lone 80 gives one before "c", and 80 BF gives two before "d".
INSTANTIATE_TEST_SUITE_P(
    Utf, Utf8Decoding,
    testing::Values(
        Utf8Case{"empty", "", u"", true},
        Utf8Case{"ascii", "Ton 1", u"Ton 1", true},
        Utf8Case{"two_byte", "\xC3\xA4", u"\u00E4", true},
        Utf8Case{"three_byte", "\xE2\x82\xAC", u"\u20AC", true},
        Utf8Case{"four_byte", "\xF0\x9F\x98\x80", u"\U0001F600", true},
        Utf8Case{"last_scalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        Utf8Case{"replacement_spelled_out", "\xEF\xBF\xBD", u"\uFFFD", true},
        Utf8Case{"overlong_2", "\xC0\xAF", {fffd, fffd}, false},
        Utf8Case{"overlong_2_c1", "\xC1\xBF", {fffd, fffd}, false},
        Utf8Case{"overlong_3", "\xE0\x80\xAF", {fffd, fffd, fffd}, false},
        Utf8Case{"overlong_4", "\xF0\x80\x80\xAF", {fffd, fffd, fffd, fffd}, false},
        Utf8Case{"surrogate", "\xED\xA0\x80", {fffd, fffd, fffd}, false},
        Utf8Case{"surrogate_low", "\xED\xBF\xBF", {fffd, fffd, fffd}, false},
        Utf8Case{"above_10ffff", "\xF4\x90\x80\x80", {fffd, fffd, fffd, fffd}, false},
        Utf8Case{"lead_f5", "\xF5\x80\x80\x80", {fffd, fffd, fffd, fffd}, false},
        Utf8Case{"lead_ff", "a\xFF" "b", u"a\uFFFDb", false},
        Utf8Case{"truncated_2_at_end", "a\xC3", u"a\uFFFD", false},
        Utf8Case{"truncated_3_at_end", "\xE2\x82", {fffd}, false},
        Utf8Case{"truncated_4_at_end", "\xF0\x90\x80", {fffd}, false},
        Utf8Case{"truncated_then_ascii", "\xE2\x82" "A", u"\uFFFDA", false},
        Utf8Case{"truncated_then_lead", "\xF0\x9F\x98\xC3\xA4", u"\uFFFD\u00E4", false},
        Utf8Case{"lone_continuation", "\x80", {fffd}, false},
        Utf8Case{"continuation_run", "\x80\xBF\x80", {fffd, fffd, fffd}, false},
        // The worked example of the Unicode standard for U+FFFD substitution.
        Utf8Case{"standard_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                 u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::string bytes;
    bool valid;
};

class Utf16Encoding : public testing::TestWithParam<Utf16Case> {};

// Each lone surrogate becomes the three bytes EF BF BD, and the units around it are still
// converted.
TEST_P(Utf16Encoding, ReplacesUnpairedSurrogates) {
    const auto& param = GetParam();
    EXPECT_EQ(utf16_to_utf8(param.utf16), param.bytes);
    EXPECT_EQ(is_valid_utf16(param.utf16), param.valid);
}

// A pair stands for 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00), so DBFF DC00 is 0x10FC00,
// or F4 8F B0 80. In D83D D83D DE00 the first unit has no low partner and is replaced, but the
// second must still pair with DE00.
INSTANTIATE_TEST_SUITE_P(
    Utf, Utf16Encoding,
    testing::Values(Utf16Case{"pair", u"\U0001F600", "\xF0\x9F\x98\x80", true},
                    // The edges of the surrogate ranges and of the code space.
                    Utf16Case{"first_pair", {0xD800, 0xDC00}, "\xF0\x90\x80\x80", true},
                    Utf16Case{"last_pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF", true},
                    Utf16Case{"high_end_low_start", {0xDBFF, 0xDC00}, "\xF4\x8F\xB0\x80", true},
                    Utf16Case{"high_start_low_end", {0xD800, 0xDFFF}, "\xF0\x90\x8F\xBF", true},
                    Utf16Case{"below_surrogates", {0xD7FF}, "\xED\x9F\xBF", true},
                    Utf16Case{"above_surrogates", {0xE000}, "\xEE\x80\x80", true},
                    Utf16Case{"last_bmp", {0xFFFF}, "\xEF\xBF\xBF", true},
                    Utf16Case{"lone_last_low", {0xDFFF}, "\xEF\xBF\xBD", false},
                    Utf16Case{"lone_first_high", {0xD800, u'x'}, "\xEF\xBF\xBDx", false},
                    Utf16Case{"bmp", u"\u00E4\u20AC", "\xC3\xA4\xE2\x82\xAC", true},
                    Utf16Case{"high_at_end", {u'a', 0xD83D}, "a\xEF\xBF\xBD", false},
                    Utf16Case{"high_then_ascii", {0xD83D, u'b'}, "\xEF\xBF\xBD" "b", false},
                    Utf16Case{"high_then_high_pair", {0xD83D, 0xD83D, 0xDE00},
                              "\xEF\xBF\xBD\xF0\x9F\x98\x80", false},
                    Utf16Case{"lone_low", {0xDE00}, "\xEF\xBF\xBD", false},
                    Utf16Case{"reversed_pair", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Every Unicode scalar value survives UTF-8 -> UTF-16 -> UTF-8 and decodes back
// to itself with the right length.
TEST(Utf, EveryScalarValueRoundTrips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values; append_utf8 would write U+FFFD for them and the round
        // trip could not hold.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string bytes;
        append_utf8(bytes, c);
        // The encoded length grows at 0x80, 0x800 and 0x10000: 0x7FF takes two bytes and 0x800
        // takes three.
        const std::size_t expected_length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(bytes.size(), expected_length) << std::hex << static_cast<std::uint32_t>(c);
        std::size_t pos = 0;
        // decode_utf8 moves pos past what it has read, so after one character pos must equal the
        // full length.
        ASSERT_EQ(decode_utf8(bytes, pos), c);
        ASSERT_EQ(pos, bytes.size());
        const std::u16string wide = utf8_to_utf16(bytes);
        ASSERT_EQ(wide.size(), c < 0x10000 ? 1u : 2u);
        ASSERT_EQ(utf16_to_utf8(wide), bytes) << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(Utf, TextRoundTrips) {
    // The last text strings together the first and last characters of the length classes and both
    // neighbours of the surrogate range: U+007F, U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF
    // and U+10000.
    for (const std::string text : {"Stra\xC3\x9F" "e \xE2\x80\x93 Lumastrand", "\xE6\x8D\x95\xE8\x8E\xB7\xE5\x8D\xA1",
                                   "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80"}) {
        EXPECT_TRUE(is_valid_utf8(text));
        EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    }
}

TEST(Utf, AppendReplacesValuesThatAreNoScalars) {
    // Both ends of the surrogate range, the first value past the code space, and the largest
    // 32-bit value.
    for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        std::string bytes;
        append_utf8(bytes, c);
        EXPECT_EQ(bytes, "\xEF\xBF\xBD") << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(Utf, DecodeAtTheEndNeitherReadsNorAdvances) {
    const std::string text = "\xC3\xA4";
    std::size_t pos = 0;
    // The view ends after the lead byte C3, so the first call consumes that byte and yields
    // U+FFFD. The second call starts at the end and yields the same value with pos still 1. A loop
    // over text must therefore compare pos with the size; the returned value does not mark the
    // end.
    EXPECT_EQ(decode_utf8(std::string_view(text).substr(0, 1), pos), U'\uFFFD');
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(decode_utf8(std::string_view(text).substr(0, 1), pos), U'\uFFFD');
    EXPECT_EQ(pos, 1u);
}

} // namespace
} // namespace ls

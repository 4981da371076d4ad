/*
 * Pins down the lower-casing functions and the test for letters and numbers. to_lower works on a
 * whole UTF-8 text and may look at neighbouring characters or change the length, while
 * to_lower_simple maps one code point to one code point and ascii_lower touches nothing but A to
 * Z. Tables supply the chosen cases, and one test walks the entire code space to catch what the
 * tables leave out. The functions are called directly and the tests share no state, so their order
 * does not matter.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace ls {
namespace {

// Both strings are UTF-8 bytes, written as escapes so that the expected result does not depend on
// the source file's encoding.
struct LowerCase {
    const char* name;
    std::string text;
    std::string lower;
};

class FullLowerCasing : public testing::TestWithParam<LowerCase> {};

TEST_P(FullLowerCasing, MapsTheWholeText) { EXPECT_EQ(to_lower(GetParam().text), GetParam().lower); }

INSTANTIATE_TEST_SUITE_P(
    Unicode, FullLowerCasing,
    testing::Values(
        LowerCase{"empty", "", ""},
        LowerCase{"ascii", "USB Capture HDMI 4K+ [Ton]", "usb capture hdmi 4k+ [ton]"},
        LowerCase{"german_umlauts", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4"},
        LowerCase{"capital_sharp_s", "GRO\xE1\xBA\x9E", "gro\xC3\x9F"},
        LowerCase{"sharp_s_stays", "\xC3\x9F", "\xC3\x9F"},
        // Capital sigma: final form at the end of a word, also before case-ignorable
        // marks; medial form before a letter and on its own.
        LowerCase{"sigma_final", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        LowerCase{"sigma_medial", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
        LowerCase{"sigma_alone", "\xCE\xA3", "\xCF\x83"},
        LowerCase{"sigma_before_space", "\xCE\x91\xCE\xA3 \xCE\x92", "\xCE\xB1\xCF\x82 \xCE\xB2"},
        LowerCase{"sigma_after_ignorable", "\xCE\x91.\xCE\xA3", "\xCE\xB1.\xCF\x82"},
        LowerCase{"sigma_before_ignorable_then_letter", "\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},
        LowerCase{"sigma_after_digit", "1\xCE\xA3", "1\xCF\x83"},
        LowerCase{"dotted_capital_i", "\xC4\xB0STANBUL", "i\xCC\x87stanbul"},
        LowerCase{"dotless_small_i_stays", "\xC4\xB1", "\xC4\xB1"},
        LowerCase{"titlecase_digraph", "\xC7\x85\xC7\x84", "\xC7\x86\xC7\x86"},
        LowerCase{"kelvin_and_ohm", "\xE2\x84\xAA\xE2\x84\xA6", "k\xCF\x89"},
        LowerCase{"cherokee", "\xE1\x8E\xA0\xE1\x8F\xB0", "\xEA\xAD\xB0\xE1\x8F\xB8"},
        LowerCase{"georgian_mtavruli", "\xE1\xB2\x90", "\xE1\x83\x90"},
        LowerCase{"deseret", "\xF0\x90\x90\x80\xF0\x90\x90\xA7", "\xF0\x90\x90\xA8\xF0\x90\x91\x8F"},
        LowerCase{"fullwidth", "\xEF\xBC\xA1", "\xEF\xBD\x81"},
        LowerCase{"cjk_unchanged", "\xE6\x8D\x95\xE8\x8E\xB7", "\xE6\x8D\x95\xE8\x8E\xB7"},
        LowerCase{"invalid_utf8_replaced", "A\xFF" "B\xE2\x82", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// One code point in, one out, so context and expansion cannot be expressed here. That is why
// 0x0130 maps to a bare 0x0069 in this table, while the full mapping adds a combining dot.
struct SimpleCase {
    char32_t code_point;
    char32_t lower;
};

class SimpleLowerCasing : public testing::TestWithParam<SimpleCase> {};

// The casts compare plain integers, so a failure prints numbers. Values without a mapping come
// back as they are, even 0x110000, which lies beyond the last code point.
TEST_P(SimpleLowerCasing, MapsOneCodePoint) {
    EXPECT_EQ(static_cast<std::uint32_t>(to_lower_simple(GetParam().code_point)),
              static_cast<std::uint32_t>(GetParam().lower));
}

// Includes both ends of alternating upper/lower blocks and the code points in
// between, where a table of runs is easiest to get wrong.
INSTANTIATE_TEST_SUITE_P(Unicode, SimpleLowerCasing,
                         testing::Values(SimpleCase{U'A', U'a'}, SimpleCase{U'Z', U'z'}, SimpleCase{U'@', U'@'},
                                         SimpleCase{U'[', U'['}, SimpleCase{U'a', U'a'},
                                         SimpleCase{0x00D7, 0x00D7}, // multiplication sign between letters
                                         SimpleCase{0x00DE, 0x00FE}, SimpleCase{0x0100, 0x0101},
                                         SimpleCase{0x0101, 0x0101}, SimpleCase{0x012E, 0x012F},
                                         SimpleCase{0x012F, 0x012F}, SimpleCase{0x0130, 0x0069},
                                         SimpleCase{0x0131, 0x0131}, SimpleCase{0x0178, 0x00FF},
                                         SimpleCase{0x03A3, 0x03C3}, SimpleCase{0x1E9E, 0x00DF},
                                         SimpleCase{0x13A0, 0xAB70}, SimpleCase{0x10400, 0x10428},
                                         SimpleCase{0x10427, 0x1044F}, SimpleCase{0x10428, 0x10428},
                                         SimpleCase{0x1E921, 0x1E943}, SimpleCase{0x10FFFF, 0x10FFFF},
                                         SimpleCase{0x110000, 0x110000}));

// Lower-casing what is already lower case changes nothing, for every code point:
// a misread run (wrong step, wrong end) breaks this somewhere.
TEST(Unicode, SimpleLowerCasingIsIdempotent) {
    // char32_t is wide enough to pass 0x10FFFF, so the inclusive bound still ends the loop.
    // Surrogate values are walked as well.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const char32_t lower = to_lower_simple(c);
        // A mapping must not lead out of the code space. ASSERT stops at the first bad value
        // instead of printing up to a million failures.
        ASSERT_LE(static_cast<std::uint32_t>(lower), 0x10FFFFu);
        ASSERT_EQ(to_lower_simple(lower), lower) << std::hex << static_cast<std::uint32_t>(c);
    }
}

struct ClassCase {
    char32_t code_point;
    bool alphanumeric;
};

class Alphanumeric : public testing::TestWithParam<ClassCase> {};

// The code point is added in hexadecimal, since the failed comparison alone shows just two
// booleans.
TEST_P(Alphanumeric, LettersAndNumbersOnly) {
    EXPECT_EQ(is_alphanumeric(GetParam().code_point), GetParam().alphanumeric)
        << std::hex << static_cast<std::uint32_t>(GetParam().code_point);
}

// Many rows sit directly beside a range's edge: '/' and ':' enclose the digits, and 0xD7A3 is the
// last Hangul syllable with 0xD7A4 just outside. Numbers count beyond the decimal digits, as
// superscript two and the Roman numeral show, but a combining accent does not count. A value past
// 0x10FFFF answers false.
INSTANTIATE_TEST_SUITE_P(Unicode, Alphanumeric,
                         testing::Values(ClassCase{U'a', true}, ClassCase{U'Z', true}, ClassCase{U'0', true},
                                         ClassCase{U'9', true}, ClassCase{U'/', false}, ClassCase{U':', false},
                                         ClassCase{U'_', false}, ClassCase{U'-', false}, ClassCase{U' ', false},
                                         ClassCase{U'(', false}, ClassCase{0x0000, false},
                                         ClassCase{0x00AA, true},  // feminine ordinal (Lo)
                                         ClassCase{0x00B2, true},  // superscript two (No)
                                         ClassCase{0x00D7, false}, // multiplication sign (Sm)
                                         ClassCase{0x00DF, true},  // sharp s
                                         ClassCase{0x02B0, true},  // modifier letter (Lm)
                                         ClassCase{0x0301, false}, // combining acute (Mn)
                                         ClassCase{0x0660, true},  // Arabic-Indic zero (Nd)
                                         ClassCase{0x2013, false}, // en dash
                                         ClassCase{0x2160, true},  // Roman numeral one (Nl)
                                         ClassCase{0x3000, false}, // ideographic space
                                         ClassCase{0x3042, true},  // hiragana a
                                         ClassCase{0x4E2D, true},  // CJK ideograph
                                         ClassCase{0xAC00, true},  // Hangul syllable
                                         ClassCase{0xD7A3, true},  // last Hangul syllable
                                         ClassCase{0xD7A4, false}, // unassigned
                                         ClassCase{0xFFFD, false}, ClassCase{0x10400, true},
                                         ClassCase{0x1F600, false}, // emoji
                                         ClassCase{0x20000, true},  // CJK extension B
                                         ClassCase{0x10FFFF, false}, ClassCase{0x110000, false}));

TEST(Unicode, AsciiLowerChangesOnlyCapitalLatinLetters) {
    // Letters change inside the hexadecimal groups too, while digits, backslashes and punctuation
    // stay.
    EXPECT_EQ(ascii_lower("\\\\?\\USB#VID_2935&PID_0001#{65E8}"), "\\\\?\\usb#vid_2935&pid_0001#{65e8}");
    // '@' and '[' are the neighbours of 'A' and 'Z' and must not move. The bytes C3 84 stay a
    // capital umlaut here, whereas to_lower turns them into C3 A4.
    EXPECT_EQ(ascii_lower("\xC3\x84Z@[`"), "\xC3\x84z@[`");
}

} // namespace
} // namespace ls

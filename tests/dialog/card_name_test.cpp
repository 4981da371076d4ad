/*
 * Checks the parts of the card name dialog that need no window: the arithmetic that sizes and
 * places it, and the rule that turns field text into the stored name. The layout is given for 96
 * DPI and scaled in whole numbers, and its outer size then feeds the position over the owner.
 * Field text is UTF-16 and the stored name UTF-8, so the name cases cover conversion, trimming and
 * the length limit together.
 */
#include "dialog/card_name.h"

#include <gtest/gtest.h>

#include <string>

namespace ls {
namespace {

TEST(DialogLayout, At144Dpi) {
    const DialogLayout layout = dialog_layout(144);
    EXPECT_EQ(layout.client_width, 660);
    EXPECT_EQ(layout.client_height, 198);
    EXPECT_EQ(layout.field, (DialogBox{21, 78, 618, 39}));
    EXPECT_EQ(layout.prompt, (DialogBox{21, 18, 618, 54}));
    // At 144 DPI lengths grow by 1.5. The buttons stay tied to the field: Cancel ends at 498 + 141
    // = 639, the field's right edge at 21 + 618, and OK ends 9 pixels before Cancel begins.
    EXPECT_EQ(layout.ok, (DialogBox{348, 138, 141, 42}));
    EXPECT_EQ(layout.cancel, (DialogBox{498, 138, 141, 42}));
}

TEST(DialogLayout, LowOrUnknownDpiCountsAs96AndScalingTruncates) {
    for (const std::uint32_t dpi : {0u, 72u, 96u}) {
        const DialogLayout layout = dialog_layout(dpi);
        // The layout reports the DPI it really used, not the one passed in, so later scaling with
        // that value agrees with the boxes.
        EXPECT_EQ(layout.dpi, 96u);
        EXPECT_EQ(layout.client_width, 440);
        EXPECT_EQ(layout.field, (DialogBox{14, 52, 412, 26}));
    }
    EXPECT_EQ(dialog_scale(26, 97), 26);   // 26.27
    EXPECT_EQ(dialog_scale(26, 120), 32);  // 32.5
    EXPECT_EQ(dialog_scale(440, 480), 2200);
}

TEST(DialogOrigin, CentredAcrossUpperThirdDown) {
    // Across, half the free width: 100 + (1296 − 456) / 2 = 520. Down, a third of the free height:
    // 50 + (759 − 171) / 3 = 246.
    EXPECT_EQ(dialog_origin(100, 50, 1296, 759, 456, 171), (DialogOrigin{520, 246}));
    // Owner smaller than the dialog: division toward zero of a negative gap.
    EXPECT_EQ(dialog_origin(0, 0, 401, 100, 456, 171), (DialogOrigin{-27, -23}));
}

// The name becomes part of the test's name, so it must be unique and consist of letters and digits
// without spaces.
struct NameCase {
    const char* name;
    std::u16string field;
    std::string stored;
};

class CardName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CardName, TrimmedAndCut) { EXPECT_EQ(card_name_from_field(GetParam().field), GetParam().stored); }

std::u16string repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }
std::string repeat8(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The limit is 60 Unicode scalars, not UTF-16 units or bytes. Trimming also removes tabs, no-break
// and ideographic spaces, and it comes before the cut; otherwise leading blanks would use up part
// of the 60.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardName,
    ::testing::Values(
        NameCase{"Blank", u"   \t ", ""},
        NameCase{"Empty", u"", ""},
        NameCase{"Trimmed", u"  Konsole \u00A0\u3000", "Konsole"},
        NameCase{"InnerSpacesKept", u" PS 5  links ", "PS 5  links"},
        NameCase{"SixtyKept", repeat(u'a', 60), std::string(60, 'a')},
        NameCase{"SeventyCutTo60", repeat(u'b', 70), std::string(60, 'b')},
        NameCase{"SixtyOneCutTo60", repeat(u'\u00E4', 61), repeat8("\xC3\xA4", 60)},
        // 59 letters then a pair: the pair is the 60th scalar and stays whole.
        NameCase{"PairAtTheCutStaysWhole", repeat(u'x', 59) + u"\U0001F3AE" + u"yz",
                 std::string(59, 'x') + "\xF0\x9F\x8E\xAE"},
        // 60 letters then a pair: the pair goes entirely.
        NameCase{"PairAfterTheCutGoes", repeat(u'x', 60) + u"\U0001F3AE", std::string(60, 'x')},
        NameCase{"PairsOnly", [] {
                     // 61 surrogate pairs are 122 UTF-16 units. 60 pairs survive, which is 240
                     // bytes in UTF-8.
                     std::u16string s;
                     for (int i = 0; i < 61; ++i) s += u"\U0001F3AE";
                     return s;
                 }(),
                 repeat8("\xF0\x9F\x8E\xAE", 60)},
        NameCase{"LoneSurrogateReplaced", std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xEF\xBF\xBD" "b"},
        NameCase{"TrimBeforeCut", u"     " + repeat(u'c', 60) + u"  ", std::string(60, 'c')}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CardName, Utf8RulesMatch) {
    EXPECT_EQ(clean_card_name("  Konsole  "), "Konsole");
    EXPECT_EQ(clean_card_name(std::string(61, 'q')), std::string(60, 'q'));
    // A byte that is not valid UTF-8 becomes U+FFFD, like a lone surrogate in the field. The
    // literal is split because a hex escape would otherwise take the following "a" as another
    // digit.
    EXPECT_EQ(clean_card_name("\xFF" "a"), "\xEF\xBF\xBD" "a");
}

} // namespace
} // namespace ls

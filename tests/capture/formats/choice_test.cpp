// Subtype classes, the automatic and the fixed format choice, the signal rate
// and the menu label: the pure decisions of format negotiation.

#include "capture/formats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ls {
namespace {

// Case matters in the four characters: 'v210' and 'Y210' are separate rows in the subtype table,
// and 'y210' is a third.
constexpr Guid code(char a, char b, char c, char d) { return fourcc_subtype(fourcc(a, b, c, d)); }
constexpr Guid nv12 = code('N', 'V', '1', '2');
constexpr Guid p010 = code('P', '0', '1', '0');
constexpr Guid yuy2 = code('Y', 'U', 'Y', '2');
constexpr Guid uyvy = code('U', 'Y', 'V', 'Y');
constexpr Guid mjpg = code('M', 'J', 'P', 'G');
constexpr Guid h264 = code('H', '2', '6', '4');

// The FOURCC code in another GUID form (not a video subtype of the standard kind).
constexpr Guid other_form(std::uint32_t data1) {
    // Only the last byte departs from the usual media subtype GUID, which ends in 0x71. Code that
    // looked at data1 alone would take these values for NV12, RGB32 or MJPG, so the rows using
    // them prove that the whole GUID is compared.
    return Guid{data1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x72}};
}

struct SubtypeCase {
    Guid subtype;
    SourceSubtype kind;
    const char* label;
    int score;     // with hdr 0
    // Differs from score in the P010 row alone: 35 rises to 50, which lifts P010 from below NV12
    // (40) to above it.
    int hdr_score; // with hdr 1
    // Set only on rows whose kind is Unsupported. P010 expects false, so is_ten_bit cannot be used
    // to ask whether a readable format has ten bits.
    bool ten_bit;
};

class Subtypes : public ::testing::TestWithParam<SubtypeCase> {};

TEST_P(Subtypes, ClassLabelScoreAndDepth) {
    const SubtypeCase& c = GetParam();
    EXPECT_EQ(classify_subtype(c.subtype), c.kind) << c.label;
    EXPECT_EQ(subtype_label(c.subtype), c.label);
    NativeFormat format;
    format.subtype = c.subtype;
    // Relies on a fresh NativeFormat having hdr 0; the P010 row would see 50 instead of 35
    // otherwise.
    EXPECT_EQ(subtype_score(format), c.score) << c.label;
    format.hdr = 1;
    EXPECT_EQ(subtype_score(format), c.hdr_score) << c.label;
    EXPECT_EQ(is_ten_bit(c.subtype), c.ten_bit) << c.label;
}

using S = SourceSubtype;
// The scores rank subtypes for the choice tests below. Unsupported ones still score above zero, 10
// for MJPEG and 5 for the rest, so a device offering nothing else still gets a format. The codes
// 20 to 22 are plain numbers rather than characters and need labels of their own. The row " ~a0"
// holds both ends of printable ASCII, 0x20 and 0x7E, and is named as it stands, while a single
// 0x7F byte or a zero code gives "?".
INSTANTIATE_TEST_SUITE_P(
    Table, Subtypes,
    ::testing::Values(SubtypeCase{nv12, S::Nv12, "NV12", 40, 40, false},
                      SubtypeCase{p010, S::P010, "P010", 35, 50, false},
                      SubtypeCase{yuy2, S::Yuy2, "YUY2", 30, 30, false},
                      SubtypeCase{uyvy, S::Uyvy, "UYVY", 29, 29, false},
                      SubtypeCase{code('I', '4', '2', '0'), S::I420, "I420", 25, 25, false},
                      SubtypeCase{code('I', 'Y', 'U', 'V'), S::I420, "IYUV", 25, 25, false},
                      SubtypeCase{code('Y', 'V', '1', '2'), S::Yv12, "YV12", 25, 25, false},
                      SubtypeCase{fourcc_subtype(21), S::Rgb32, "ARGB32", 20, 20, false},
                      SubtypeCase{fourcc_subtype(22), S::Rgb32, "RGB32", 20, 20, false},
                      SubtypeCase{fourcc_subtype(20), S::Unsupported, "RGB24", 5, 5, false},
                      SubtypeCase{mjpg, S::Unsupported, "MJPEG", 10, 10, false},
                      SubtypeCase{h264, S::Unsupported, "H.264", 5, 5, false},
                      SubtypeCase{code('H', 'E', 'V', 'C'), S::Unsupported, "HEVC", 5, 5, true},
                      SubtypeCase{code('v', '2', '1', '0'), S::Unsupported, "v210", 5, 5, true},
                      SubtypeCase{code('Y', '2', '1', '0'), S::Unsupported, "Y210", 5, 5, true},
                      SubtypeCase{code('P', '2', '1', '6'), S::Unsupported, "P216", 5, 5, true},
                      SubtypeCase{code('Y', '4', '1', '6'), S::Unsupported, "Y416", 5, 5, true},
                      SubtypeCase{code('P', '0', '1', '6'), S::Unsupported, "P016", 5, 5, true},
                      // Labels are compared exactly: lower-case "y210" is no known ten-bit code.
                      SubtypeCase{code('y', '2', '1', '0'), S::Unsupported, "y210", 5, 5, false},
                      SubtypeCase{code('A', 'Y', 'U', 'V'), S::Unsupported, "AYUV", 5, 5, false},
                      SubtypeCase{code(' ', '~', 'a', '0'), S::Unsupported, " ~a0", 5, 5, false},
                      SubtypeCase{fourcc_subtype(0x7F414141), S::Unsupported, "?", 5, 5, false},
                      SubtypeCase{fourcc_subtype(0), S::Unsupported, "?", 5, 5, false},
                      // The same codes in another GUID form are neither read nor named.
                      SubtypeCase{other_form(fourcc('N', 'V', '1', '2')), S::Unsupported, "?", 5, 5, false},
                      SubtypeCase{other_form(22), S::Unsupported, "?", 5, 5, false},
                      SubtypeCase{other_form(fourcc('M', 'J', 'P', 'G')), S::Unsupported, "?", 5, 5, false}));

NativeFormat fmt(const Guid& subtype, std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1,
                 std::uint8_t hdr = 0) {
    NativeFormat format;
    format.subtype = subtype;
    format.width = w;
    format.height = h;
    format.fps_num = num;
    format.fps_den = den;
    format.hdr = hdr;
    return format;
}

// Indices are set from list positions so that the result names the entry.
std::vector<NativeFormat> indexed(std::vector<NativeFormat> formats) {
    // The list is taken by value, so the case tables stay unchanged. Without distinct indices the
    // tie rows could not tell which of two otherwise identical entries was returned.
    for (std::size_t i = 0; i < formats.size(); ++i) formats[i].index = static_cast<std::uint32_t>(i);
    return formats;
}

struct AutoCase {
    const char* what;
    std::vector<NativeFormat> formats;
    // With a signal, formats of its exact size and nearly its rate go first; nullopt, or a signal
    // that nothing fits, leaves the automatic ranking.
    std::optional<Signal> signal;
    // Display rate in Hz. It caps the rates being compared, but not below 30: at 24, both 30 and
    // 60 count as 30 and the larger picture wins, while 24 still loses to 30.
    double target;
    std::optional<std::uint32_t> expected; // index of the winner
};

class AutomaticChoice : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutomaticChoice, PicksExpectedFormat) {
    const AutoCase& c = GetParam();
    const std::optional<NativeFormat> chosen = choose_format(indexed(c.formats), c.signal, c.target);
    // Has to be an ASSERT: it leaves the test when only one side has a value, so *c.expected below
    // is never read from an empty optional.
    ASSERT_EQ(chosen.has_value(), c.expected.has_value()) << c.what;
    if (chosen) {
        EXPECT_EQ(chosen->index, *c.expected) << c.what;
    }
}

const Signal signal_1080p5994{59.94, 1920, 1080, false};

// Without a signal the capped rate is compared first, then area, and area comes before the
// uncapped rate. At target 60, 120 Hz counts as 60, so 1920x1080 at 60 beats 1280x720 at 120; at
// target 144 the rates stay 120 and 60 and the smaller picture wins. With a fitting signal the
// subtype score decides and closeness does not: for 59.94, the later 60/1 entry beats 60000/1001
// at equal score. A rate of 50 still fits a signal of 50.5, but 25 does not fit 50.
INSTANTIATE_TEST_SUITE_P(
    Table, AutomaticChoice,
    ::testing::Values(
        AutoCase{"empty list", {}, std::nullopt, 60.0, std::nullopt},
        AutoCase{"only zero sizes", {fmt(nv12, 0, 1080, 60), fmt(nv12, 1920, 0, 60)}, std::nullopt, 60.0,
                 std::nullopt},
        AutoCase{"zero size never wins", {fmt(nv12, 1280, 720, 30), fmt(nv12, 0, 0, 60)}, std::nullopt, 60.0, 0},
        AutoCase{"60 Hz: rate before area", {fmt(nv12, 3840, 2160, 30), fmt(nv12, 1920, 1080, 60)}, std::nullopt,
                 60.0, 1},
        AutoCase{"60 Hz: 120 beats 60 on the fine rate", {fmt(nv12, 1920, 1080, 120), fmt(nv12, 1920, 1080, 60)},
                 std::nullopt, 60.0, 0},
        AutoCase{"60 Hz: capped rates tie, area decides", {fmt(nv12, 1280, 720, 120), fmt(nv12, 1920, 1080, 60)},
                 std::nullopt, 60.0, 1},
        AutoCase{"144 Hz: 120 beats a larger 60", {fmt(nv12, 1280, 720, 120), fmt(nv12, 1920, 1080, 60)},
                 std::nullopt, 144.0, 0},
        AutoCase{"144 Hz: 144 beats a larger 120", {fmt(nv12, 3840, 2160, 120), fmt(nv12, 1920, 1080, 144)},
                 std::nullopt, 144.0, 1},
        AutoCase{"60 Hz: the same pair goes by area", {fmt(nv12, 3840, 2160, 120), fmt(nv12, 1920, 1080, 144)},
                 std::nullopt, 60.0, 0},
        AutoCase{"24 Hz display: floor 30, area decides", {fmt(nv12, 1920, 1080, 30), fmt(nv12, 1280, 720, 60)},
                 std::nullopt, 24.0, 0},
        AutoCase{"24 Hz display: 24 Hz loses to 30 Hz", {fmt(nv12, 3840, 2160, 24), fmt(nv12, 1280, 720, 30)},
                 std::nullopt, 24.0, 1},
        AutoCase{"60/1 beats 60000/1001 on the fine rate",
                 {fmt(nv12, 1920, 1080, 60), fmt(nv12, 1920, 1080, 60000, 1001)}, std::nullopt, 60.0, 0},
        AutoCase{"59.94 display still caps 60000/1001 and 60/1 alike",
                 {fmt(yuy2, 1920, 1080, 60000, 1001), fmt(nv12, 1920, 1080, 50)}, std::nullopt, 59.94, 0},
        AutoCase{"NV12 beats YUY2", {fmt(nv12, 1920, 1080, 60), fmt(yuy2, 1920, 1080, 60)}, std::nullopt, 60.0, 0},
        AutoCase{"P010 with HDR beats NV12", {fmt(p010, 1920, 1080, 60, 1, 1), fmt(nv12, 1920, 1080, 60)},
                 std::nullopt, 60.0, 0},
        AutoCase{"P010 without HDR loses to NV12", {fmt(nv12, 1920, 1080, 60), fmt(p010, 1920, 1080, 60)},
                 std::nullopt, 60.0, 0},
        AutoCase{"MJPG only", {fmt(mjpg, 1920, 1080, 60)}, std::nullopt, 60.0, 0},
        AutoCase{"MJPG beats H.264", {fmt(mjpg, 1920, 1080, 30), fmt(h264, 1920, 1080, 30)}, std::nullopt, 60.0, 0},
        AutoCase{"rate without denominator counts 0", {fmt(nv12, 1920, 1080, 60, 0), fmt(nv12, 640, 480, 5)},
                 std::nullopt, 60.0, 1},
        AutoCase{"equal in every key: the later wins", {fmt(nv12, 1920, 1080, 60), fmt(nv12, 1920, 1080, 60)},
                 std::nullopt, 60.0, 1},
        AutoCase{"signal: within 0.6, best subtype",
                 {fmt(nv12, 3840, 2160, 60), fmt(yuy2, 1920, 1080, 60), fmt(nv12, 1920, 1080, 30)}, signal_1080p5994,
                 144.0, 1},
        AutoCase{"signal: highest score wins over list order",
                 {fmt(nv12, 1920, 1080, 60000, 1001), fmt(yuy2, 1920, 1080, 60)}, signal_1080p5994, 60.0, 0},
        AutoCase{"signal: equal scores, the later wins",
                 {fmt(nv12, 1920, 1080, 60000, 1001), fmt(nv12, 1920, 1080, 60)}, signal_1080p5994, 60.0, 1},
        AutoCase{"signal: half a frame off is within", {fmt(nv12, 1280, 720, 60), fmt(nv12, 1920, 1080, 50)},
                 Signal{50.5, 1920, 1080, false}, 60.0, 1},
        AutoCase{"signal: no format fits, automatic choice",
                 {fmt(nv12, 1920, 1080, 60), fmt(nv12, 1920, 1080, 30)}, Signal{50.0, 1280, 720, false}, 60.0, 0},
        AutoCase{"signal: size fits, rate too far", {fmt(nv12, 1920, 1080, 30), fmt(nv12, 1280, 720, 25)},
                 Signal{50.0, 1280, 720, false}, 60.0, 0}));

TEST(FixedFormat, MatchesSizeRateWithinFiveHundredthsAndLabel) {
    const ModeChoice mode{1280, 720, 59.94, "NV12"};
    const std::vector<NativeFormat> ntsc = indexed({fmt(yuy2, 1280, 720, 60000, 1001), fmt(nv12, 1280, 720, 60),
                                                    fmt(nv12, 1280, 720, 60000, 1001),
                                                    fmt(nv12, 1280, 720, 60000, 1001)});
    // Entry 0 fails on its label and entry 1 on its rate, since 60 is 0.06 away from 59.94;
    // 60000/1001 is about 59.94006 and fits. Ties go to the first entry here, unlike in
    // choose_format, where the later one wins.
    const std::optional<NativeFormat> match = match_fixed_format(ntsc, mode);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->index, 2u); // the first of the two equal entries

    EXPECT_FALSE(match_fixed_format(indexed({fmt(nv12, 1280, 720, 60)}), mode));
    // 5994/100 is exactly 59.94 and the size fits, so the lower-case label alone causes the
    // refusal.
    EXPECT_FALSE(match_fixed_format(indexed({fmt(nv12, 1280, 720, 5994, 100)}), ModeChoice{1280, 720, 59.94, "nv12"}));
    EXPECT_FALSE(match_fixed_format(indexed({fmt(nv12, 1280, 721, 5994, 100)}), mode));
    // The mode carries the menu label "MJPEG", not the code MJPG, and a subtype classed as
    // Unsupported can still be fixed.
    EXPECT_TRUE(match_fixed_format(indexed({fmt(mjpg, 1920, 1080, 30)}), ModeChoice{1920, 1080, 30.0, "MJPEG"}));
}

TEST(FixedFormat, UnlistedFixedFormatFallsBackToAutomaticChoice) {
    const std::vector<NativeFormat> formats = indexed({fmt(yuy2, 640, 480, 30), fmt(nv12, 1920, 1080, 60)});
    // The automatic choice would take entry 1 for its higher rate, so index 0 shows that a
    // matching fixed mode goes first.
    const auto fixed = choose_device_format(formats, ModeChoice{640, 480, 30.0, "YUY2"}, std::nullopt, 60.0);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->index, 0u);
    // 25 is 5 away from the listed 30, so no entry matches and the ranking picks 1920x1080 at 60.
    const auto automatic = choose_device_format(formats, ModeChoice{640, 480, 25.0, "YUY2"}, std::nullopt, 60.0);
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->index, 1u);
    EXPECT_FALSE(choose_device_format({}, ModeChoice{640, 480, 30.0, "YUY2"}, std::nullopt, 60.0));
}

struct RateCase {
    double fps;
    std::uint32_t num;
    std::uint32_t den;
};

class SignalRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SignalRate, WholeOrThousandOneFraction) {
    EXPECT_EQ(signal_rate(GetParam().fps), std::make_pair(GetParam().num, GetParam().den)) << GetParam().fps;
}

// A rate close to a whole number becomes n/1; otherwise it is multiplied by 1001 and rounded:
// 59.94 * 1001 = 59999.94 gives 60000/1001, and 24.03 * 1001 = 24054.03 gives 24054/1001. The
// limit for "close" must lie between 0.015 (24.015 becomes 24/1) and 0.024 (23.976 stays a
// fraction), or the film rate would turn into 24. Rates too large for 32 bits stop at 4294967295
// and negative ones become 0, both with denominator 1.
INSTANTIATE_TEST_SUITE_P(Table, SignalRate,
                         ::testing::Values(RateCase{50.0, 50, 1}, RateCase{60.0, 60, 1}, RateCase{59.94, 60000, 1001},
                                           RateCase{29.97, 30000, 1001}, RateCase{23.976, 24000, 1001},
                                           RateCase{119.88, 120000, 1001}, RateCase{59.99, 60, 1},
                                           RateCase{24.015, 24, 1}, RateCase{24.03, 24054, 1001},
                                           RateCase{5.0e9, 4294967295u, 1}, RateCase{-3.0, 0, 1}));

struct LabelCase {
    NativeFormat format;
    Language language;
    // Expected text as UTF-8 bytes: C3 97 is the multiplication sign, C2 B7 the middle dot. Keep
    // the space after each escape, because a hex digit directly behind it would be read as part of
    // the escape.
    const char* label;
};

class FormatLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(FormatLabel, MenuText) { EXPECT_EQ(format_label(GetParam().format, GetParam().language), GetParam().label); }

// The language changes only the decimal separator. 11999/200 is 59.995, within 0.01 of 60, and
// prints as "60"; 59989/1000 is 59.989, just outside, and prints as "59,99". "HDR" follows the hdr
// flag, not the subtype: NV12 with the flag gets it, P010 without it does not. A rate of 0/0 must
// print as "0 Hz" rather than be divided.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatLabel,
    ::testing::Values(
        LabelCase{fmt(nv12, 1920, 1080, 60000, 1001, 1), Language::German,
                  "1920 \xC3\x97 1080  \xC2\xB7  59,94 Hz  \xC2\xB7  NV12 HDR"},
        LabelCase{fmt(nv12, 1920, 1080, 60000, 1001, 1), Language::English,
                  "1920 \xC3\x97 1080  \xC2\xB7  59.94 Hz  \xC2\xB7  NV12 HDR"},
        LabelCase{fmt(yuy2, 1280, 720, 60), Language::German, "1280 \xC3\x97 720  \xC2\xB7  60 Hz  \xC2\xB7  YUY2"},
        LabelCase{fmt(mjpg, 640, 480, 30000, 1001), Language::German,
                  "640 \xC3\x97 480  \xC2\xB7  29,97 Hz  \xC2\xB7  MJPEG"},
        LabelCase{fmt(h264, 3840, 2160, 24000, 1001), Language::English,
                  "3840 \xC3\x97 2160  \xC2\xB7  23.98 Hz  \xC2\xB7  H.264"},
        // Within a hundredth of a whole number the rate has no decimals.
        LabelCase{fmt(nv12, 720, 576, 11999, 200), Language::German, "720 \xC3\x97 576  \xC2\xB7  60 Hz  \xC2\xB7  NV12"},
        LabelCase{fmt(nv12, 720, 576, 59989, 1000), Language::German,
                  "720 \xC3\x97 576  \xC2\xB7  59,99 Hz  \xC2\xB7  NV12"},
        LabelCase{fmt(p010, 3840, 2160, 50, 1, 0), Language::English,
                  "3840 \xC3\x97 2160  \xC2\xB7  50 Hz  \xC2\xB7  P010"},
        LabelCase{fmt(fourcc_subtype(0x01020304), 800, 600, 0, 0), Language::German,
                  "800 \xC3\x97 600  \xC2\xB7  0 Hz  \xC2\xB7  ?"}));

} // namespace
} // namespace ls

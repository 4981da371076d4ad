// The console modes' value printing, fingerprint and frame pairing.

#include "diag/console_modes.h"
#include "diag/fingerprint.h"
#include "diag/name_form.h"

#include <gtest/gtest.h>

#include <limits>

namespace ls::diag {
namespace {

TEST(NameForm, Values) {
    EXPECT_EQ(quoted("Cam \"1\" \\ x"), "\"Cam \\\"1\\\" \\\\ x\"");
    EXPECT_EQ(quoted("a\tb\nc\rd\x01"), "\"a\\tb\\nc\\rd\\u{1}\"");
    // Letters outside ASCII pass through as they are, without an escape.
    EXPECT_EQ(quoted("Ger\u00e4t"), "\"Ger\u00e4t\"");
    EXPECT_EQ(optional_text(std::nullopt), "None");
    EXPECT_EQ(optional_text(std::string("x")), "Some(\"x\")");

    // The initialiser gives the rate first, but the text puts it after width and height. A whole
    // rate keeps one decimal, 60.0, so it still reads as a floating-point number.
    EXPECT_EQ(signal_name(Signal{60.0, 1920, 1080, false}), "Signal { width: 1920, height: 1080, fps: 60.0, interlaced: false }");
    EXPECT_EQ(signal_name(Signal{59.94, 1920, 1080, true}), "Signal { width: 1920, height: 1080, fps: 59.94, interlaced: true }");
    // The rate is printed with as many digits as it takes to tell the double apart, not rounded to
    // 59.94 as in the case above.
    EXPECT_EQ(optional_signal_name(Signal{60000.0 / 1001.0, 1280, 720, false}),
              "Some(Signal { width: 1280, height: 720, fps: 59.94005994005994, interlaced: false })");
    EXPECT_EQ(optional_signal_name(std::nullopt), "None");

    ColorInfo color;
    EXPECT_EQ(color_name(color),
              "ColorInfo { matrix: Bt709, full_range: false, hdr: Sdr, interlaced: None, pixel_aspect: (1, 1) }");
    // The interlaced flag has three states: unset prints None, as in the default above, while a
    // known false prints Some(false). Merging the two would lose the difference between unknown
    // and progressive.
    color = ColorInfo{Matrix::Bt2020, true, Transfer::Pq, false, PixelAspect{4, 3}};
    EXPECT_EQ(color_name(color),
              "ColorInfo { matrix: Bt2020, full_range: true, hdr: Pq, interlaced: Some(false), pixel_aspect: (4, 3) }");
    color.interlaced = true;
    EXPECT_NE(color_name(color).find("interlaced: Some(true)"), std::string::npos);

    EXPECT_EQ(state_name(CaptureState{CaptureState::Kind::Busy, {}}), "Busy");
    EXPECT_EQ(state_name(CaptureState::failed("0x80070005")), "Failed(\"0x80070005\")");
    EXPECT_EQ(state_name(CaptureState{CaptureState::Kind::NoDevice, {}}), "NoDevice");
    EXPECT_EQ(direct_name(DirectStatus::no(DirectReason::NoSignal)), "No(NoSignal)");
    EXPECT_EQ(direct_name(DirectStatus::of(DirectStatus::Kind::Direct)), "Direct");
    EXPECT_EQ(direct_name(DirectStatus::failed("timeout")), "Failed(\"timeout\")");
    EXPECT_EQ(pixel_format_name(PixelFormat::P010), "P010");
    EXPECT_EQ(number_list({}), "[]");
    // The last value is the largest 32-bit unsigned number; going through a signed type would
    // print -1.
    EXPECT_EQ(number_list({3, 0, 4294967295u}), "[3, 0, 4294967295]");
}

TEST(NameForm, TwoDecimals) {
    EXPECT_EQ(two_decimals(17.0), "17.00");
    EXPECT_EQ(two_decimals(16.666), "16.67");
    // Rounding gives zero here, and the minus sign goes with it, so no "-0.00" appears. A value
    // that stays below zero after rounding keeps its sign, as -1.5 does.
    EXPECT_EQ(two_decimals(-0.001), "0.00");
    EXPECT_EQ(two_decimals(-1.5), "-1.50");
    // 1e300 has 301 digits before the point; the point and two decimals make 304 characters, more
    // than a small fixed buffer would hold.
    EXPECT_EQ(two_decimals(1e300).size(), 304u); // no cut, no crash
    EXPECT_EQ(two_decimals(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

// The gaps are sorted first and the median is the element at index count / 2, with no averaging.
// Two gaps 16 and 17 give index 1, so 17.00 and not 16.50; three gaps 10, 15 and 20 also give
// index 1, so 15.00. Without gaps the line ends after the frame count.
TEST(ProbeTiming, MedianIsTheElementAtHalfTheCount) {
    EXPECT_EQ(timing_line(0, {}), "0 Bilder in 5 s");
    EXPECT_EQ(timing_line(1, {}), "1 Bilder in 5 s");
    EXPECT_EQ(timing_line(3, {17.0, 16.0}), "3 Bilder in 5 s, Abstand ms: min 16.00, Median 17.00, max 17.00");
    EXPECT_EQ(timing_line(4, {20.0, 10.0, 15.0}), "4 Bilder in 5 s, Abstand ms: min 10.00, Median 15.00, max 20.00");
}

// Builds a frame whose pixel buffer has exactly the size its format needs. The bytes start at
// zero, and the tests rely on that when they set a few bytes and expect 0 elsewhere.
CapturedFrame frame_of(PixelFormat format, std::uint32_t w, std::uint32_t h) {
    CapturedFrame f;
    f.format = format;
    f.width = w;
    f.height = h;
    f.pixels.resize(frame_size(format, w, h));
    return f;
}

TEST(Fingerprint, SamplePositions) {
    // 1920 × 1080 NV12: sample (0, 0) comes from pixel (15, 15), (63, 35) from (1905, 1065).
    CapturedFrame f = frame_of(PixelFormat::Nv12, 1920, 1080);
    // The print is a grid of 64 by 36 samples, so one cell here is 30 by 30 pixels and its sample
    // is the pixel at offset 15 in both directions. The neighbour at column 14 gets a different
    // value, so averaging or a position one too low would change p[0].
    f.pixels[15 * 1920 + 15] = 200;
    f.pixels[15 * 1920 + 14] = 1;
    f.pixels[1065 * 1920 + 1905] = 99;
    const Fingerprint p = fingerprint(f);
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[35 * 64 + 63], 99);
    EXPECT_EQ(p[1], 0);

    struct Case {
        PixelFormat format;
        std::uint64_t m;
        std::uint64_t at;
    };
    // For pixel 10 the byte depends on the layout. NV12 has one luma byte per pixel. P010 has two
    // with the high byte second, so 2·10 + 1 = 21. YUY2 puts luma first in each pair (20), UYVY
    // second (21). BGRA has no luma, so green stands in at 4·10 + 1 = 41.
    const Case cases[] = {{PixelFormat::Nv12, 10, 10}, {PixelFormat::P010, 10, 21}, {PixelFormat::Yuy2, 10, 20},
                          {PixelFormat::Uyvy, 10, 21}, {PixelFormat::Bgra, 10, 41}};
    for (const Case& c : cases) EXPECT_EQ(luma_byte_position(c.format, c.m), c.at);

    CapturedFrame bgra = frame_of(PixelFormat::Bgra, 128, 72);
    bgra.pixels[4 * 0 + 1] = 7;         // (0, 0): the blue byte of pixel 0 is not taken
    // Cells are 2 by 2 pixels here, so the sample offset is 1 in both directions: pixel index 129,
    // byte 4·129 + 1 = 517.
    bgra.pixels[4 * (1 * 128 + 1) + 1] = 42; // sample (0, 0) is pixel (1, 1), green
    EXPECT_EQ(fingerprint(bgra)[0], 42);

    // Pixel data shorter than the frame's size gives 0 beyond its end.
    CapturedFrame short_frame = frame_of(PixelFormat::Yuy2, 64, 36);
    std::fill(short_frame.pixels.begin(), short_frame.pixels.end(), 9);
    // A row takes 64·2 = 128 bytes, so 18 of the 36 rows remain, 2304 bytes. The first sample of
    // row 35 would lie at byte 4480, past the end, and must come out as 0 instead of being read.
    short_frame.pixels.resize(64 * 2 * 18);
    const Fingerprint s = fingerprint(short_frame);
    EXPECT_EQ(s[0], 9);
    EXPECT_EQ(s[35 * 64], 0);
}

// Makes a frame whose print is one value throughout, except for the first few samples. Against an
// all-zero print the sum of differences is then simply differing · other, which lets the tests set
// exact sums such as 99 or 200.
RouteFrame at(double ms, std::uint8_t fill, std::size_t differing = 0, std::uint8_t other = 0) {
    RouteFrame f;
    f.arrival = static_cast<std::int64_t>(ms * 1000.0); // frequency 1 000 000
    f.print.fill(fill);
    for (std::size_t i = 0; i < differing; ++i) f.print[i] = other;
    return f;
}

TEST(FrameMatching, UniquenessAndWindow) {
    constexpr std::int64_t frequency = 1'000'000;
    const RouteFrame w = at(1000.0, 0);
    // Sums 100 and 200: 2·100 is not below 200.
    MatchResult r = match_frames({w}, {at(990.0, 0, 100, 1), at(980.0, 0, 200, 1)}, frequency);
    EXPECT_TRUE(r.delays_ms.empty());
    EXPECT_EQ(r.unclear, 1u);
    // Sums 99 and 200: matched to the first, 10 ms earlier.
    r = match_frames({w}, {at(990.0, 0, 99, 1), at(980.0, 0, 200, 1)}, frequency);
    ASSERT_EQ(r.delays_ms.size(), 1u);
    EXPECT_DOUBLE_EQ(r.delays_ms[0], 10.0);
    EXPECT_EQ(r.unclear, 0u);
    // One candidate alone is unclear.
    r = match_frames({w}, {at(990.0, 0), at(500.0, 50)}, frequency);
    EXPECT_EQ(r.unclear, 1u);
    // The window (−40, 150) ms is open at both ends: a direct frame 40 ms after
    // or 150 ms before the Windows frame is no candidate.
    r = match_frames({w}, {at(1040.0, 0), at(850.0, 0), at(900.0, 90)}, frequency);
    EXPECT_EQ(r.unclear, 1u) << "only one candidate inside the window";
    // Delays of −39.9 and 149.9 ms lie just inside both ends, so there are two candidates. The
    // identical print wins, and the negative delay says that the direct frame came later than the
    // Windows frame.
    r = match_frames({w}, {at(1039.9, 0), at(850.1, 90)}, frequency);
    ASSERT_EQ(r.delays_ms.size(), 1u);
    EXPECT_NEAR(r.delays_ms[0], -39.9, 1e-9);
    // On equal sums the earlier arrival sorts first, but equal sums are never unique.
    r = match_frames({w}, {at(990.0, 0), at(995.0, 0)}, frequency);
    EXPECT_EQ(r.unclear, 1u);
    // Several Windows frames keep their order.
    r = match_frames({at(1000.0, 10), at(1016.0, 20)},
                     {at(984.0, 10), at(1000.0, 20), at(968.0, 0)}, frequency);
    ASSERT_EQ(r.delays_ms.size(), 2u);
    EXPECT_DOUBLE_EQ(r.delays_ms[0], 16.0);
    EXPECT_DOUBLE_EQ(r.delays_ms[1], 16.0);
}

TEST(ComparisonResult, Lines) {
    EXPECT_EQ(result_line({}, 7), "Keine Bilder eindeutig zugeordnet (7 unklar) \u2013 bewegt sich das Bild?");
    // The delays arrive unsorted. Their mean is 64 / 4 = 16; sorted they are 10, 16, 18, 20, and
    // index 4 / 2 = 2 gives the median 18, again without averaging the middle two.
    EXPECT_EQ(result_line({20.0, 10.0, 16.0, 18.0}, 2),
              "Windows-Weg sp\u00e4ter als Direktweg: Mittel 16.00 ms, Median 18.00 ms, kleinster 10.00 ms, "
              "gr\u00f6\u00dfter 20.00 ms (4 Bilder zugeordnet, 2 unklar)");
}

} // namespace
} // namespace ls::diag

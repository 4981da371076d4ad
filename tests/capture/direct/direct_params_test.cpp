// The arithmetic of the direct route: signal parameters, pixel aspect, matrix,
// frame rate, capture colour argument and the delay estimate.

#include "capture/direct_params.h"
#include "capture/formats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ls {
namespace {

// Builds a signal status with usable defaults, so that a row names only what it is about. State 3
// counts as locked; the not_locked row passes 2. duration is in units of 100 ns: 166,667 gives
// 10,000,000 / 166,667, just under 60 frames per second.
mw::VideoSignalStatus record(std::int32_t width, std::int32_t height, std::int32_t duration,
                             std::int32_t color_format = 3, std::int32_t ax = 16, std::int32_t ay = 9,
                             bool interlaced = false, std::int32_t state = 3) {
    mw::VideoSignalStatus r{};
    r.state = state;
    r.width = width;
    r.height = height;
    r.frame_duration = duration;
    r.color_format = color_format;
    r.aspect_x = ax;
    r.aspect_y = ay;
    r.interlaced = interlaced ? 1 : 0;
    return r;
}

// A row with parameters leaves reason at {}, which the check then ignores; a row without them
// names the reason for the refusal.
struct ParamsCase {
    const char* name;
    mw::VideoSignalStatus status;
    std::optional<std::uint8_t> eotf;
    std::optional<DirectParams> expected;
    DirectReason reason;
};

class Params : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(Params, AreDerivedFromTheSignalAndInfoFrame) {
    const ParamsCase& c = GetParam();
    const DirectParamsResult result = direct_params(&c.status, c.eotf);
    // Has to stop the test on a mismatch, because the lines below dereference result.params, which
    // is undefined for an empty optional.
    ASSERT_EQ(result.params.has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(*result.params, *c.expected);
    } else {
        EXPECT_EQ(result.reason, c.reason);
    }
}

// An eotf of 2 or 3 decides transfer and matrix before the colour format does: format 2 alone
// would mean Bt601, yet the hdr10 row gets Bt2020. Validity is tested before even sizes, so
// 63x1081 is NoSignal and not OddSize. For 720x480 at 16:9 the pixel aspect is 16 * 480 : 9 * 720
// = 7680:6480 = 32:27.
INSTANTIATE_TEST_SUITE_P(
    Direct, Params,
    ::testing::Values(
        ParamsCase{"sdr_1080p60", record(1920, 1080, 166'667), std::nullopt,
                   DirectParams{10'000'000.0 / 166'667, 1920, 1080, {1, 1}, Transfer::Sdr, Matrix::Bt709, false},
                   {}},
        ParamsCase{"hdr10_overrides_colour_format", record(3840, 2160, 166'667, 2), 2,
                   DirectParams{10'000'000.0 / 166'667, 3840, 2160, {1, 1}, Transfer::Pq, Matrix::Bt2020, false}, {}},
        ParamsCase{"hlg", record(1920, 1080, 200'000, 3), 3,
                   DirectParams{50.0, 1920, 1080, {1, 1}, Transfer::Hlg, Matrix::Bt2020, false}, {}},
        ParamsCase{"other_eotf_is_sdr", record(1920, 1080, 200'000, 3), 1,
                   DirectParams{50.0, 1920, 1080, {1, 1}, Transfer::Sdr, Matrix::Bt709, false}, {}},
        ParamsCase{"ntsc_16_9_interlaced", record(720, 480, 333'667, 0, 16, 9, true), std::nullopt,
                   DirectParams{10'000'000.0 / 333'667, 720, 480, {32, 27}, Transfer::Sdr, Matrix::Bt601, true}, {}},
        ParamsCase{"odd_height", record(1920, 1081, 166'667), std::nullopt, std::nullopt, DirectReason::OddSize},
        ParamsCase{"odd_width", record(1279, 720, 166'667), std::nullopt, std::nullopt, DirectReason::OddSize},
        ParamsCase{"invalid_before_odd", record(63, 1081, 166'667), std::nullopt, std::nullopt,
                   DirectReason::NoSignal},
        ParamsCase{"not_locked", record(1920, 1080, 166'667, 3, 16, 9, false, 2), std::nullopt, std::nullopt,
                   DirectReason::NoSignal},
        ParamsCase{"duration_out_of_range", record(1920, 1080, 2'000'001), std::nullopt, std::nullopt,
                   DirectReason::NoSignal}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// A null status stands for a query that failed; an HDR eotf from the info frame does not make up
// for it.
TEST(DirectParamsQuery, FailedQueryIsNoSignal) {
    const DirectParamsResult result = direct_params(nullptr, 2);
    EXPECT_FALSE(result.params.has_value());
    EXPECT_EQ(result.reason, DirectReason::NoSignal);
}

struct EotfCase {
    const char* name;
    std::optional<std::uint32_t> flags;
    std::optional<std::uint8_t> packet_eotf; // absent: the packet could not be read
    std::optional<std::uint8_t> expected;
};

class InfoFrame : public ::testing::TestWithParam<EotfCase> {};

TEST_P(InfoFrame, GivesTheEotfOnlyWhenFlaggedValidAndRead) {
    const EotfCase& c = GetParam();
    mw::InfoFramePacket packet{};
    if (c.packet_eotf) packet.eotf = *c.packet_eotf;
    EXPECT_EQ(hdr_eotf(c.flags, c.packet_eotf ? &packet : nullptr), c.expected);
}

// The flag that counts is the bit of value 4. 0xFF contains it, while 1 and 0xFFFFFFFB, which has
// every bit but that one, do not, so their packet is ignored although it could be read.
INSTANTIATE_TEST_SUITE_P(
    Direct, InfoFrame,
    ::testing::Values(EotfCase{"flagged_pq", 4u, 2, 2}, EotfCase{"flagged_among_others_hlg", 0xFFu, 3, 3},
                      EotfCase{"stale_packet_without_the_flag", 1u, 2, std::nullopt},
                      EotfCase{"flag_query_failed", std::nullopt, 2, std::nullopt},
                      EotfCase{"flagged_but_unreadable", 4u, std::nullopt, std::nullopt},
                      EotfCase{"other_flags_only", 0xFFFFFFFBu, 2, std::nullopt}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

struct AspectCase {
    std::uint32_t width, height;
    std::int32_t ax, ay;
    PixelAspect expected;
};

class Aspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(Aspect, IsReducedByTheGreatestCommonDivisor) {
    const AspectCase& c = GetParam();
    EXPECT_EQ(reduced_pixel_aspect(c.width, c.height, c.ax, c.ay), c.expected)
        << c.width << "x" << c.height << " " << c.ax << ":" << c.ay;
}

// The pixel aspect is ax * height : ay * width, reduced. 720x576 at 16:9 gives 9216:6480, and
// division by 144 makes it 64:45. A zero or negative side gives 1:1, and so does the oversized
// last row: 2147483647 * 8192 : 64 reduces to 274877906816:1, which does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(Direct, Aspect,
                         ::testing::Values(AspectCase{720, 480, 16, 9, {32, 27}}, AspectCase{720, 480, 4, 3, {8, 9}},
                                           AspectCase{720, 576, 16, 9, {64, 45}},
                                           AspectCase{1920, 1080, 16, 9, {1, 1}},
                                           AspectCase{1440, 1080, 16, 9, {4, 3}}, AspectCase{1920, 1080, 0, 9, {1, 1}},
                                           AspectCase{1920, 1080, 16, -9, {1, 1}},
                                           AspectCase{64, 8192, 2147483647, 1, {1, 1}}));

struct MatrixCase {
    Transfer hdr;
    std::int32_t color_format;
    std::uint32_t height;
    Matrix expected;
};

class MatrixChoice : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(MatrixChoice, FollowsHdrThenColourFormatThenHeight) {
    const MatrixCase& c = GetParam();
    EXPECT_EQ(direct_matrix(c.hdr, c.color_format, c.height), c.expected) << c.color_format << " " << c.height;
}

// An HDR transfer wins over format and height, as the Pq row with format 2 and height 480 shows.
// For SDR, formats 2 to 5 name the matrix themselves; the other values here, 0, 1 and 99, leave it
// to the height, and 720 is the first height that gives Bt709.
INSTANTIATE_TEST_SUITE_P(Direct, MatrixChoice,
                         ::testing::Values(MatrixCase{Transfer::Pq, 2, 480, Matrix::Bt2020},
                                           MatrixCase{Transfer::Hlg, 3, 1080, Matrix::Bt2020},
                                           MatrixCase{Transfer::Sdr, 2, 1080, Matrix::Bt601},
                                           MatrixCase{Transfer::Sdr, 3, 480, Matrix::Bt709},
                                           MatrixCase{Transfer::Sdr, 4, 720, Matrix::Bt2020},
                                           MatrixCase{Transfer::Sdr, 5, 720, Matrix::Bt2020},
                                           MatrixCase{Transfer::Sdr, 0, 719, Matrix::Bt601},
                                           MatrixCase{Transfer::Sdr, 1, 720, Matrix::Bt709},
                                           MatrixCase{Transfer::Sdr, 99, 576, Matrix::Bt601}));

struct RateCase {
    double fps;
    std::uint32_t num, den;
};

class Rate : public ::testing::TestWithParam<RateCase> {};

TEST_P(Rate, IsWholeOrInThousandOneSteps) {
    const auto [num, den] = signal_rate(GetParam().fps);
    EXPECT_EQ(num, GetParam().num) << GetParam().fps;
    EXPECT_EQ(den, GetParam().den) << GetParam().fps;
}

INSTANTIATE_TEST_SUITE_P(Direct, Rate,
                         ::testing::Values(RateCase{60.0, 60, 1}, RateCase{10'000'000.0 / 166'667, 60, 1},
                                           RateCase{50.01, 50, 1}, RateCase{10'000'000.0 / 166'833, 60000, 1001},
                                           RateCase{29.97, 30000, 1001}, RateCase{23.976, 24000, 1001},
                                           RateCase{59.5, 59560, 1001}, RateCase{1e10, 4294967295u, 1},
                                           RateCase{5000000.5, 4294967295u, 1001}));

// ten_bit is kept apart from the transfer in params, because an HDR signal can also be captured in
// 8 bits.
struct FormatCase {
    const char* name;
    DirectParams params;
    bool ten_bit;
    NativeFormat expected;
};

class PublishedFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PublishedFormat, FollowsTheSignalAndTheSampleDepth) {
    EXPECT_EQ(direct_format(GetParam().params, GetParam().ten_bit), GetParam().expected);
}

constexpr std::uint32_t nv12_code = fourcc('N', 'V', '1', '2');
constexpr std::uint32_t p010_code = fourcc('P', '0', '1', '0');

// The subtype follows ten_bit, while the last field, the HDR flag, follows the transfer: Hlg in 8
// bits is published as NV12 with the flag at 1.
INSTANTIATE_TEST_SUITE_P(
    Direct, PublishedFormat,
    ::testing::Values(
        FormatCase{"sdr_1080p60",
                   DirectParams{10'000'000.0 / 166'667, 1920, 1080, {1, 1}, Transfer::Sdr, Matrix::Bt709, false},
                   false, NativeFormat{fourcc_subtype(nv12_code), 1920, 1080, 60, 1, 0, 0}},
        FormatCase{"hdr10_in_p010",
                   DirectParams{50.0, 3840, 2160, {1, 1}, Transfer::Pq, Matrix::Bt2020, false}, true,
                   NativeFormat{fourcc_subtype(p010_code), 3840, 2160, 50, 1, 0, 1}},
        FormatCase{"hlg_forced_to_8_bit_keeps_the_hdr_flag",
                   DirectParams{10'000'000.0 / 166'833, 1280, 720, {1, 1}, Transfer::Hlg, Matrix::Bt2020, false},
                   false, NativeFormat{fourcc_subtype(nv12_code), 1280, 720, 60000, 1001, 0, 1}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// These are the formats from which direct_matrix reads the same matrices. Format 5 also reads as
// Bt2020 but is passed on as 4.
TEST(DirectColourArgument, MapsTheMatrix) {
    EXPECT_EQ(capture_color_format(Matrix::Bt601), 2);
    EXPECT_EQ(capture_color_format(Matrix::Bt709), 3);
    EXPECT_EQ(capture_color_format(Matrix::Bt2020), 4);
}

// A LineMark is a number of lines received and the counter value at that moment. arrival is on the
// same counter, and frequency is its counts per second.
struct DelayCase {
    const char* name;
    LineMark previous, newer;
    std::uint32_t height;
    std::int64_t arrival, frequency;
    std::optional<double> expected;
};

class Delay : public ::testing::TestWithParam<DelayCase> {};

// The line rate between the two marks is carried on to the full height, and the delay is arrival
// minus that moment. In two_ms_late the last line falls at 10240 + 56 * 10 = 10800; arrival at
// 30800 is 20,000 counts later, 2 ms at 10 MHz. An early arrival gives 0, not a negative delay.
// There is no estimate when the earlier mark has no lines, the lines did not grow, the newer mark
// is already at full height, or the frequency is 0.
TEST_P(Delay, ExtrapolatesTheLineProgress) {
    const DelayCase& c = GetParam();
    const auto delay = estimate_delay_ms(c.previous, c.newer, c.height, c.arrival, c.frequency);
    ASSERT_EQ(delay.has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_NEAR(*delay, *c.expected, 1e-9);
    }
}

// 1 line per 10 counts at 10 MHz: 1080 - 1024 = 56 lines remain after 1024.
INSTANTIATE_TEST_SUITE_P(
    Direct, Delay,
    ::testing::Values(DelayCase{"on_time", {960, 9600}, {1024, 10240}, 1080, 10800, 10'000'000, 0.0},
                      DelayCase{"two_ms_late", {960, 9600}, {1024, 10240}, 1080, 10800 + 20'000, 10'000'000, 2.0},
                      DelayCase{"early_is_zero", {960, 9600}, {1024, 10240}, 1080, 10000, 10'000'000, 0.0},
                      DelayCase{"first_pair_without_lines", {0, 0}, {1024, 10240}, 1080, 30000, 10'000'000,
                                std::nullopt},
                      DelayCase{"no_growth", {1024, 9600}, {1024, 10240}, 1080, 30000, 10'000'000, std::nullopt},
                      DelayCase{"newer_at_height", {960, 9600}, {1080, 10800}, 1080, 30000, 10'000'000,
                                std::nullopt},
                      DelayCase{"no_frequency", {960, 9600}, {1024, 10240}, 1080, 30000, 0, std::nullopt}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
} // namespace ls

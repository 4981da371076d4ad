// Format negotiation against a source reader: listing native types, applying
// the chosen one with the signal overwrite and the converting fallback, and
// reading back the format in effect with its colour description.

#include "capture/formats.h"

#include "fake_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ls {
namespace {

using test::FakeReader;
using test::Selection;
using test::video;

// Builds the subtype from four characters at compile time. Case counts, which is why v210 below is
// spelled in lower case.
constexpr Guid code(char a, char b, char c, char d) { return fourcc_subtype(fourcc(a, b, c, d)); }
constexpr Guid nv12 = code('N', 'V', '1', '2');
constexpr Guid p010 = code('P', '0', '1', '0');
constexpr Guid yuy2 = code('Y', 'U', 'Y', '2');
constexpr Guid mjpg = code('M', 'J', 'P', 'G');
constexpr Guid v210 = code('v', '2', '1', '0');
// Built from a plain number instead of four characters, so code() cannot spell it.
constexpr Guid rgb32 = fourcc_subtype(22);

// Dropping a type must not renumber the rest, because the index is what later fetches the type
// from the device. Seven types go in; those at 0 and 2 lack a subtype or a size and are left out,
// so five remain with indexes 1, 3, 4, 5 and 6.
TEST(NativeFormats, KeepsReadableTypesInOrderWithTheirIndex) {
    MediaType no_subtype = video(nv12, 640, 480, 30);
    no_subtype.subtype.reset();
    MediaType no_size = video(nv12, 640, 480, 30);
    no_size.frame_size.reset();
    MediaType pq = video(p010, 3840, 2160, 60);
    // Only transfer values 15 and 16 set the last field of the listed format to 1. The value 5
    // further down is there to show that a stated transfer alone does not.
    pq.transfer_function = 15;
    MediaType hlg = video(p010, 3840, 2160, 50);
    hlg.transfer_function = 16;
    MediaType bt709_transfer = video(nv12, 1920, 1080, 60);
    bt709_transfer.transfer_function = 5;

    // For the rate 0/0 video() leaves the frame rate attribute unset. That type is still listed,
    // since only subtype and size are required.
    FakeReader reader({no_subtype, video(mjpg, 1920, 1080, 60000, 1001), no_size, pq, video(yuy2, 720, 576, 0, 0),
                       hlg, bt709_transfer});
    const std::vector<NativeFormat> formats = list_native_formats(reader);
    ASSERT_EQ(formats.size(), 5u);
    EXPECT_EQ(formats[0], (NativeFormat{mjpg, 1920, 1080, 60000, 1001, 1, 0}));
    EXPECT_EQ(formats[1], (NativeFormat{p010, 3840, 2160, 60, 1, 3, 1}));
    EXPECT_EQ(formats[2], (NativeFormat{yuy2, 720, 576, 0, 0, 4, 0})); // no rate: 0/0
    EXPECT_EQ(formats[3], (NativeFormat{p010, 3840, 2160, 50, 1, 5, 1}));
    EXPECT_EQ(formats[4], (NativeFormat{nv12, 1920, 1080, 60, 1, 6, 0}));
}

// Listing has no error result: whatever ends it, the caller gets the types gathered so far,
// possibly none.
TEST(NativeFormats, StopsAtFailureAndAtTwoThousand) {
    FakeReader endless({video(nv12, 1920, 1080, 60)});
    // The reader now answers every index with a copy of its one type, so no end code ever comes
    // and only the limit in the listing loop can stop it.
    endless.endless = true;
    const std::vector<NativeFormat> bounded = list_native_formats(endless);
    ASSERT_EQ(bounded.size(), 2000u);
    EXPECT_EQ(bounded.back().index, 1999u);
    // The limit is checked before the lookup: indexes 0 to 1999 make 2000 fetches, with no extra
    // one to find out whether more would follow.
    EXPECT_EQ(endless.fetches, 2000u);

    FakeReader failing({video(nv12, 1920, 1080, 60)});
    // The failure already hits index 0, so nothing has been gathered when the loop ends.
    failing.fetch_hr = hresult(0x80004005);
    EXPECT_TRUE(list_native_formats(failing).empty());

    FakeReader empty({});
    EXPECT_TRUE(list_native_formats(empty).empty());
}

// Finds a listed format by its device index, not by its position, because the two differ once an
// unreadable type has been dropped. ADD_FAILURE is used since a fatal assertion needs a void
// function; the test is marked failed and continues with a default format. Each call runs a full
// listing, which also adds to the reader's fetch count.
NativeFormat chosen_of(FakeReader& reader, std::uint32_t index) {
    const std::vector<NativeFormat> formats = list_native_formats(reader);
    for (const NativeFormat& format : formats) {
        if (format.index == index) return format;
    }
    ADD_FAILURE() << "no native type " << index;
    return {};
}

// Gives the subtypes in the order they were tried, refused ones included, because the fake records
// a call before it decides on it. A type without a subtype becomes an empty Guid, so the result
// keeps one entry per call.
std::vector<Guid> requested_subtypes(const FakeReader& reader) {
    std::vector<Guid> subtypes;
    for (const MediaType& type : reader.set_calls) subtypes.push_back(type.subtype.value_or(Guid{}));
    return subtypes;
}

// The plain path: no signal to write and a subtype that can be read directly, so a single set call
// is enough and no conversion follows.
TEST(ApplyFormat, SetsTheNativeTypeAndSelectsOnlyTheVideoStream) {
    FakeReader reader({video(yuy2, 1280, 720, 60), video(nv12, 1920, 1080, 60)});
    const NativeFormat chosen = chosen_of(reader, 1);
    const ApplyResult result = apply_format(reader, chosen, std::nullopt, false);
    ASSERT_TRUE(result.ok()) << result.failure.text;
    EXPECT_FALSE(result.applied->converted);
    // Whole-struct equality also covers the index, which must stay 1 although a media type read
    // back from the reader has no such field.
    EXPECT_EQ(result.applied->current, chosen);
    EXPECT_EQ(result.applied->stream.subtype, SourceSubtype::Nv12);
    EXPECT_EQ(result.applied->stream.width, 1920u);
    ASSERT_EQ(reader.set_calls.size(), 1u);
    EXPECT_TRUE(reader.set_calls[0].origin); // the device's own type, not one built from scratch
    // The order matters: switching all streams off after selecting the video stream would switch
    // the video off again.
    EXPECT_EQ(reader.selections,
              (std::vector<Selection>{{StreamId::AllStreams, false}, {StreamId::FirstVideo, true}}));
}

// One native type, the signal that arrives, and the size and rate that must reach the device.
struct OverwriteCase {
    const char* what;
    MediaType native;
    Signal signal;
    // Passed on as the last argument of apply_format. When true, the signal is ignored and the
    // native size and rate are set as listed.
    bool has_fixed;
    std::uint64_t frame_size; // set on the type and recorded as current
    std::uint64_t frame_rate;
    bool keeps_row_layout = true; // the native stride and sample size stay on the type
};

// A native type that states its row layout, as capture drivers do.
MediaType with_row_layout(MediaType type) {
    // Reads the size without a check, so the type must already have one. The sample size fits
    // eight-bit 4:2:0 only, a full luma plane plus half as much chroma: 1920x1080 gives a stride
    // of 1920 and 1920 * 1080 * 3 / 2 = 3110400 bytes. Use it with nv12 types.
    const std::uint32_t width = high_half(*type.frame_size);
    const std::uint32_t height = low_half(*type.frame_size);
    type.default_stride = static_cast<std::int32_t>(width);
    type.sample_size = width * height * 3 / 2;
    return type;
}

class SignalOverwrite : public ::testing::TestWithParam<OverwriteCase> {};

// Each row is checked twice, on the type handed to the device and on the format reported as
// current, so a correct request with a stale report fails too.
TEST_P(SignalOverwrite, WritesTheSignalOverADifferentType) {
    const OverwriteCase& c = GetParam();
    FakeReader reader({c.native});
    const NativeFormat chosen = chosen_of(reader, 0);
    const ApplyResult result = apply_format(reader, chosen, c.signal, c.has_fixed);
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.failure.text;
    // One call means the device took the type at the first attempt. A second would be the retry
    // with the unchanged type, and the checks on set_calls[0] would then describe a refused
    // request.
    ASSERT_EQ(reader.set_calls.size(), 1u) << c.what;
    EXPECT_EQ(reader.set_calls[0].frame_size, c.frame_size) << c.what;
    EXPECT_EQ(reader.set_calls[0].frame_rate, c.frame_rate) << c.what;
    const NativeFormat& current = result.applied->current;
    EXPECT_EQ(pack_pair(current.width, current.height), c.frame_size) << c.what;
    EXPECT_EQ(pack_pair(current.fps_num, current.fps_den), c.frame_rate) << c.what;
    // The index still names the native type the format came from, even where size and rate are now
    // the signal's.
    EXPECT_EQ(current.index, 0u);
    // A stride and sample size of another size would make every buffer of the
    // new size look too short.
    const MediaType& set = reader.set_calls[0];
    // Rows whose native type states no row layout compare empty with empty here; the three built
    // by with_row_layout give this check its force.
    EXPECT_EQ(set.default_stride, c.keeps_row_layout ? c.native.default_stride : std::nullopt) << c.what;
    EXPECT_EQ(set.sample_size, c.keeps_row_layout ? c.native.sample_size : std::nullopt) << c.what;
}

// Size and rate are judged separately. A rate within a small tolerance keeps the native fraction:
// 59.94 against 60/1 stays 60/1. Against 30/1 it is written as 60000/1001, the exact fraction, and
// not as a rounded decimal. Only a change of size drops stride and sample size: a stride of 1920
// does not fit rows 1280 pixels wide, while a change from 60 to 50 Hz leaves the rows as they
// were.
INSTANTIATE_TEST_SUITE_P(
    Table, SignalOverwrite,
    ::testing::Values(
        OverwriteCase{"59.94 against 60/1 is close enough", video(nv12, 1920, 1080, 60), {59.94, 1920, 1080, false},
                      false, pack_pair(1920, 1080), pack_pair(60, 1)},
        OverwriteCase{"50 against 60/1", video(nv12, 1920, 1080, 60), {50.0, 1920, 1080, false}, false,
                      pack_pair(1920, 1080), pack_pair(50, 1)},
        OverwriteCase{"59.94 against 30/1", video(nv12, 1920, 1080, 30), {59.94, 1920, 1080, false}, false,
                      pack_pair(1920, 1080), pack_pair(60000, 1001)},
        OverwriteCase{"other size, same rate", video(yuy2, 1920, 1080, 50), {50.0, 1280, 720, true}, false,
                      pack_pair(1280, 720), pack_pair(50, 1)},
        OverwriteCase{"a fixed format is left alone", video(nv12, 1920, 1080, 60), {50.0, 1280, 720, false}, true,
                      pack_pair(1920, 1080), pack_pair(60, 1)},
        OverwriteCase{"other size over a native stride", with_row_layout(video(nv12, 1920, 1080, 60)),
                      {60.0, 1280, 720, false}, false, pack_pair(1280, 720), pack_pair(60, 1), false},
        OverwriteCase{"other rate keeps the native stride", with_row_layout(video(nv12, 1920, 1080, 60)),
                      {50.0, 1920, 1080, false}, false, pack_pair(1920, 1080), pack_pair(50, 1), true},
        OverwriteCase{"a fixed format keeps its stride", with_row_layout(video(nv12, 1920, 1080, 60)),
                      {60.0, 1280, 720, false}, true, pack_pair(1920, 1080), pack_pair(60, 1), true}));

TEST(ApplyFormat, DeviceRefusingTheOverwriteGetsItsOwnType) {
    FakeReader reader({video(nv12, 1920, 1080, 60)});
    // Only types that differ from the native one in size or rate are refused, so the same type
    // succeeds once it is sent unchanged.
    reader.refuse_modified = true;
    const NativeFormat chosen = chosen_of(reader, 0);
    const ApplyResult result = apply_format(reader, chosen, Signal{50.0, 1920, 1080, false}, false);
    ASSERT_TRUE(result.ok()) << result.failure.text;
    // First 50/1, which is refused, then the untouched native type. No conversion is tried in
    // between, because the subtype was never the problem.
    ASSERT_EQ(reader.set_calls.size(), 2u);
    EXPECT_EQ(reader.set_calls[0].frame_rate, pack_pair(50, 1));
    EXPECT_EQ(reader.set_calls[1].frame_rate, pack_pair(60, 1));
    EXPECT_EQ(result.applied->current, chosen); // what runs is the device's 60/1
}

// The device accepts MJPG at the signal's 1280x720, but that subtype cannot be read directly, so a
// conversion follows. Its request must carry the size now in effect and not the listed 1920x1080.
// The fake copies the requested size into its output, so a wrong request would also show in the
// stream width.
TEST(ApplyFormat, ConversionAfterOverwriteKeepsTheSignalSize) {
    FakeReader reader({video(mjpg, 1920, 1080, 60)});
    reader.conversions = {nv12};
    const ApplyResult result = apply_format(reader, chosen_of(reader, 0), Signal{50.0, 1280, 720, false}, false);
    ASSERT_TRUE(result.ok()) << result.failure.text;
    ASSERT_EQ(reader.set_calls.size(), 2u);
    EXPECT_EQ(reader.set_calls[1].frame_size, pack_pair(1280, 720));
    EXPECT_EQ(result.applied->stream.width, 1280u);
    EXPECT_EQ(result.applied->current.width, 1280u);
}

// One native subtype, what the converter can produce, and the exact sequence of requests that must
// result.
struct ConversionCase {
    const char* what;
    Guid native;
    std::vector<Guid> accepted;
    std::vector<Guid> requests; // after the native type, in order
    std::optional<SourceSubtype> delivered; // absent: the attempt fails with the label
    const char* label;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// The request list is compared as a whole, so a wrong order, a skipped subtype and a request made
// after one was already accepted all fail.
TEST_P(Conversion, TriesSubtypesInOrder) {
    const ConversionCase& c = GetParam();
    FakeReader reader({video(c.native, 1920, 1080, 60)});
    reader.conversions = c.accepted;
    const ApplyResult result = apply_format(reader, chosen_of(reader, 0), std::nullopt, false);

    // The native type is set first in every case: the fake's converter works from the current type
    // and refuses when there is none.
    std::vector<Guid> expected{c.native};
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(requested_subtypes(reader), expected) << c.what;
    // Starts at 1 because entry 0 is the device's own type, which does have an origin.
    for (std::size_t i = 1; i < reader.set_calls.size(); ++i) {
        const MediaType& request = reader.set_calls[i];
        // A request without an origin is what the fake treats as a conversion. With one, it would
        // be handled as another native set.
        EXPECT_FALSE(request.origin) << c.what;
        EXPECT_EQ(request.major_type, media_type_video) << c.what;
        EXPECT_EQ(request.frame_size, pack_pair(1920, 1080)) << c.what;
    }
    if (c.delivered) {
        ASSERT_TRUE(result.ok()) << c.what << ": " << result.failure.text;
        EXPECT_TRUE(result.applied->converted);
        EXPECT_EQ(result.applied->stream.subtype, *c.delivered);
        EXPECT_EQ(result.applied->current.subtype, c.native); // the menu still names the device's type
    } else {
        ASSERT_FALSE(result.ok()) << c.what;
        // After the last refusal the text names the format that could not be converted, not the
        // code of the refusal.
        EXPECT_EQ(result.failure, CaptureState::failed(c.label));
    }
}

// MJPG asks for NV12, YUY2, RGB32; v210 and HEVC put P010 in front of these. With v210 and a
// converter that knows only YUY2, P010 and NV12 are refused and YUY2 is taken, so three requests
// are made and RGB32 is never reached. In the row where MJPG meets a P010-only converter the
// attempt fails, although P010 would have been accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(ConversionCase{"MJPG to NV12", mjpg, {nv12, yuy2, rgb32}, {nv12}, SourceSubtype::Nv12, ""},
                      ConversionCase{"MJPG without NV12", mjpg, {rgb32}, {nv12, yuy2, rgb32}, SourceSubtype::Rgb32, ""},
                      ConversionCase{"ten-bit to P010 first", v210, {p010, nv12}, {p010}, SourceSubtype::P010, ""},
                      ConversionCase{"ten-bit without P010", v210, {yuy2}, {p010, nv12, yuy2}, SourceSubtype::Yuy2, ""},
                      ConversionCase{"eight-bit never asks for P010", mjpg, {p010}, {nv12, yuy2, rgb32}, std::nullopt,
                                     "MJPEG"},
                      ConversionCase{"nothing accepted", code('H', 'E', 'V', 'C'), {}, {p010, nv12, yuy2, rgb32},
                                     std::nullopt, "HEVC"}));

// Each row disturbs one step: fetching the type, setting it, or reading back the current one.
struct FailureCase {
    const char* what;
    Hresult fetch_hr;
    bool refuse_native;
    bool current_missing;
    CaptureState failure;
};

class ApplyFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ApplyFailure, EndsTheAttemptWithItsText) {
    const FailureCase& c = GetParam();
    FakeReader reader({video(nv12, 1920, 1080, 60)});
    const NativeFormat chosen = chosen_of(reader, 0);
    // Has to come after chosen_of(): with a failing fetch the listing would be empty and the
    // helper would report a failure of its own.
    reader.fetch_hr = c.fetch_hr;
    if (c.refuse_native) reader.refused_native = {nv12};
    // An engaged override that holds no type, so current_type() answers nothing even though the
    // set succeeded. Assigning std::nullopt would instead clear the override and bring the real
    // current type back.
    if (c.current_missing) reader.current_override = std::optional<MediaType>{};
    const ApplyResult result = apply_format(reader, chosen, std::nullopt, false);
    EXPECT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.failure, c.failure) << c.what;
}

// The first code becomes the Busy state, without any text. Other codes are shown as eight
// lower-case hex digits, and a missing current type, which has no code to show, gives the word
// Format.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyFailure,
    ::testing::Values(
        FailureCase{"type fetch busy", hresult(0x80070020), false, false, CaptureState{CaptureState::Kind::Busy, {}}},
        FailureCase{"type fetch failed", hresult(0x80004005), false, false, CaptureState::failed("0x80004005")},
        FailureCase{"type refused twice", hr_ok, true, false, CaptureState::failed("0xc00d36b4")},
        FailureCase{"no current type", hr_ok, false, true, CaptureState::failed("Format")}));

// Separates a request that could not be built from one that was refused. A refusal moves on to the
// next subtype; a build failure ends the attempt, since the next request would have to be built
// the same way.
TEST(ApplyFormat, ConversionTypeThatCannotBeMadeEndsWithItsCode) {
    FakeReader reader({video(mjpg, 1920, 1080, 60)});
    // All three subtypes are convertible, so the build failure is the only thing that can stop the
    // attempt.
    reader.conversions = {nv12, yuy2, rgb32};
    // Applies only to types without an origin, so setting the native MJPG type still succeeds.
    reader.build_hr = hresult(0x8007000E); // E_OUTOFMEMORY
    const ApplyResult result = apply_format(reader, chosen_of(reader, 0), std::nullopt, false);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure, CaptureState::failed("0x8007000e"));
    // The raw code is kept beside the text, so a caller can act on it without parsing the string.
    EXPECT_EQ(result.hr, hresult(0x8007000E));
    // Nothing was refused, so no other subtype is tried.
    EXPECT_EQ(requested_subtypes(reader), (std::vector<Guid>{mjpg, nv12}));
}

// A lookup can succeed and still bring no type. The missing type alone must end the attempt, and
// the text then shows the success code as it is.
TEST(ApplyFormat, NoTypeAnsweredWithoutErrorCountsAsZero) {
    FakeReader reader({});
    reader.end_hr = hr_ok;
    // Filled in by hand because the reader lists nothing that chosen_of() could find.
    NativeFormat chosen;
    chosen.subtype = nv12;
    chosen.width = 640;
    chosen.height = 480;
    const ApplyResult result = apply_format(reader, chosen, std::nullopt, false);
    EXPECT_EQ(result.failure, CaptureState::failed("0x00000000"));
}

// Setting NV12 succeeds, but the reader then reports MJPG. The result is Format and not the MJPEG
// label that a conversion with no accepted subtype gives.
TEST(ApplyFormat, UnsupportedCurrentTypeIsFormat) {
    FakeReader reader({video(nv12, 1920, 1080, 60)});
    reader.current_override = video(mjpg, 1920, 1080, 60);
    const ApplyResult result = apply_format(reader, chosen_of(reader, 0), std::nullopt, false);
    EXPECT_EQ(result.failure, CaptureState::failed("Format"));
}

// One attribute set and the colour description it must give.
struct ColorCase {
    const char* what;
    MediaType type;
    Matrix matrix;
    bool full_range;
    Transfer hdr;
    // True is upper field first, false is lower field first, and empty means the type names no
    // field order.
    std::optional<bool> interlaced;
    bool per_sample;
};

// Replaces all five attributes, so one that is left out is cleared even if the given type had it.
// Each table row thus shows its complete set. The matrix has no default and is passed as {} when
// unstated.
MediaType with(MediaType type, std::optional<std::uint32_t> matrix, std::optional<std::uint32_t> primaries = {},
               std::optional<std::uint32_t> transfer = {}, std::optional<std::uint32_t> range = {},
               std::optional<std::uint32_t> interlace = {}) {
    type.yuv_matrix = matrix;
    type.primaries = primaries;
    type.transfer_function = transfer;
    type.nominal_range = range;
    type.interlace_mode = interlace;
    return type;
}

class CurrentFormatColor : public ::testing::TestWithParam<ColorCase> {};

// Calls read_stream_format directly, without a reader, so only the mapping from attributes to
// colour is under test.
TEST_P(CurrentFormatColor, FollowsTheTypeAttributes) {
    const ColorCase& c = GetParam();
    const StreamFormat stream = read_stream_format(c.type);
    ASSERT_TRUE(stream.valid()) << c.what;
    EXPECT_EQ(stream.color.matrix, c.matrix) << c.what;
    EXPECT_EQ(stream.color.full_range, c.full_range) << c.what;
    EXPECT_EQ(stream.color.hdr, c.hdr) << c.what;
    EXPECT_EQ(stream.color.interlaced, c.interlaced) << c.what;
    EXPECT_EQ(stream.per_sample_interlace, c.per_sample) << c.what;
}

const MediaType hd = video(nv12, 1920, 1080, 60);
const MediaType sd = video(nv12, 720, 576, 25);
// 720 and 719 rows sit on either side of the height at which an unstated matrix changes.
const MediaType hd_720 = video(nv12, 1280, 720, 60);
const MediaType sd_719 = video(yuy2, 1280, 719, 60);
const MediaType rgb = video(rgb32, 1920, 1080, 60);
using M = Matrix;
using T = Transfer;

// A stated matrix from 1 to 5 wins, even beside PQ. Otherwise primaries 9 or transfer 15 or 16
// give BT.2020, and failing that the height decides: 720 rows or more are BT.709, fewer are
// BT.601. So the unknown matrix 7 on 576 rows ends as BT.601. Range 1 is full and 2 is limited,
// but RGB stays full even when 2 is stated. Interlace modes 3 and 4 set the field order, and 7
// leaves it to each sample.
INSTANTIATE_TEST_SUITE_P(
    Table, CurrentFormatColor,
    ::testing::Values(
        ColorCase{"bt709 stated on SD", with(sd, 1), M::Bt709, false, T::Sdr, std::nullopt, false},
        ColorCase{"bt601 stated on HD", with(hd, 2), M::Bt601, false, T::Sdr, std::nullopt, false},
        ColorCase{"smpte240m as bt601", with(hd, 3), M::Bt601, false, T::Sdr, std::nullopt, false},
        ColorCase{"bt2020 10-bit", with(hd, 4), M::Bt2020, false, T::Sdr, std::nullopt, false},
        ColorCase{"bt2020 12-bit", with(sd, 5), M::Bt2020, false, T::Sdr, std::nullopt, false},
        ColorCase{"unstated SD", with(sd, {}), M::Bt601, false, T::Sdr, std::nullopt, false},
        ColorCase{"unstated 719 rows", with(sd_719, {}), M::Bt601, false, T::Sdr, std::nullopt, false},
        ColorCase{"unstated 720 rows", with(hd_720, {}), M::Bt709, false, T::Sdr, std::nullopt, false},
        ColorCase{"unknown value goes by height", with(sd, 7), M::Bt601, false, T::Sdr, std::nullopt, false},
        ColorCase{"bt2020 primaries", with(sd, {}, 9), M::Bt2020, false, T::Sdr, std::nullopt, false},
        ColorCase{"other primaries", with(hd, {}, 2), M::Bt709, false, T::Sdr, std::nullopt, false},
        ColorCase{"PQ without matrix", with(sd, {}, {}, 15), M::Bt2020, false, T::Pq, std::nullopt, false},
        ColorCase{"HLG without matrix", with(hd, {}, {}, 16), M::Bt2020, false, T::Hlg, std::nullopt, false},
        ColorCase{"PQ with stated bt709", with(hd, 1, {}, 15), M::Bt709, false, T::Pq, std::nullopt, false},
        ColorCase{"other transfer is SDR", with(hd, {}, {}, 5), M::Bt709, false, T::Sdr, std::nullopt, false},
        ColorCase{"full range stated", with(hd, 1, {}, {}, 1), M::Bt709, true, T::Sdr, std::nullopt, false},
        ColorCase{"limited range stated", with(hd, 1, {}, {}, 2), M::Bt709, false, T::Sdr, std::nullopt, false},
        ColorCase{"RGB is always full range", with(rgb, {}, {}, {}, 2), M::Bt709, true, T::Sdr, std::nullopt, false},
        ColorCase{"interleaved upper first", with(hd, {}, {}, {}, {}, 3), M::Bt709, false, T::Sdr, true, false},
        ColorCase{"interleaved lower first", with(hd, {}, {}, {}, {}, 4), M::Bt709, false, T::Sdr, false, false},
        ColorCase{"progressive", with(hd, {}, {}, {}, {}, 2), M::Bt709, false, T::Sdr, std::nullopt, false},
        ColorCase{"field-interleaved is not read", with(hd, {}, {}, {}, {}, 5), M::Bt709, false, T::Sdr,
                  std::nullopt, false},
        ColorCase{"mixed: per sample", with(hd, {}, {}, {}, {}, 7), M::Bt709, false, T::Sdr, std::nullopt, true}));

TEST(CurrentFormat, SizeStrideAspectAndValidity) {
    MediaType type = video(code('Y', 'V', '1', '2'), 720, 480, 30000, 1001);
    // Twice the width and negative, so a stride that was recomputed from the width or lost its
    // sign would be noticed.
    type.default_stride = -1440;
    type.pixel_aspect = pack_pair(10, 11);
    StreamFormat stream = read_stream_format(type);
    ASSERT_TRUE(stream.valid());
    EXPECT_EQ(stream.subtype, SourceSubtype::Yv12);
    EXPECT_EQ(stream.width, 720u);
    EXPECT_EQ(stream.height, 480u);
    EXPECT_EQ(stream.stride, -1440);
    EXPECT_EQ(stream.color.pixel_aspect, (PixelAspect{10, 11}));

    // A zero in either half gives no usable ratio, so both fall back to square pixels.
    for (const std::uint64_t unusable : {pack_pair(0, 11), pack_pair(10, 0)}) {
        type.pixel_aspect = unusable;
        EXPECT_EQ(read_stream_format(type).color.pixel_aspect, (PixelAspect{1, 1}));
    }
    // With both attributes gone the aspect is again 1:1, and the stride reads 0, which stands for
    // unstated.
    type.pixel_aspect.reset();
    type.default_stride.reset();
    stream = read_stream_format(type);
    EXPECT_EQ(stream.color.pixel_aspect, (PixelAspect{1, 1}));
    EXPECT_EQ(stream.stride, 0);

    // Size and rate are complete here; the subtype alone makes the format invalid.
    EXPECT_FALSE(read_stream_format(video(mjpg, 1920, 1080, 30)).valid());
    EXPECT_FALSE(read_stream_format(video(fourcc_subtype(20), 1920, 1080, 30)).valid()); // RGB24
    MediaType no_size = video(nv12, 1920, 1080, 60);
    no_size.frame_size.reset();
    EXPECT_FALSE(read_stream_format(no_size).valid());

    // Without a current type the result is an invalid format, so callers check valid() and need no
    // separate error path.
    FakeReader reader({});
    EXPECT_FALSE(read_current_format(reader).valid()); // nothing set yet
}

} // namespace
} // namespace ls

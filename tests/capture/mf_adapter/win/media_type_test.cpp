// MediaType records <-> IMFMediaType attributes, both ways.

#include "capture/win/mf_objects.h"
#include "mf_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ls::win {
namespace {

// Subtypes built from their character codes. GuidConversion below compares nv12 with Media
// Foundation's own constant, which vouches for the scheme the others rely on.
constexpr Guid nv12 = fourcc_subtype(fourcc('N', 'V', '1', '2'));
constexpr Guid yuy2 = fourcc_subtype(fourcc('Y', 'U', 'Y', '2'));
constexpr Guid p010 = fourcc_subtype(fourcc('P', '0', '1', '0'));

// Leaves out origin on purpose: a record read from a native type carries one, a record filled in
// by hand does not, and they should still count as equal here.
void expect_same_attributes(const MediaType& a, const MediaType& b) {
    EXPECT_EQ(a.major_type, b.major_type);
    EXPECT_EQ(a.subtype, b.subtype);
    EXPECT_EQ(a.frame_size, b.frame_size);
    EXPECT_EQ(a.frame_rate, b.frame_rate);
    EXPECT_EQ(a.transfer_function, b.transfer_function);
    EXPECT_EQ(a.yuv_matrix, b.yuv_matrix);
    EXPECT_EQ(a.primaries, b.primaries);
    EXPECT_EQ(a.nominal_range, b.nominal_range);
    EXPECT_EQ(a.interlace_mode, b.interlace_mode);
    EXPECT_EQ(a.default_stride, b.default_stride);
    EXPECT_EQ(a.sample_size, b.sample_size);
    EXPECT_EQ(a.pixel_aspect, b.pixel_aspect);
}

// Gives the number of attributes a written type should have. A field added to MediaType has to be
// added here and in expect_same_attributes, or the round trip would not notice its loss.
std::size_t present_count(const MediaType& t) {
    std::size_t count = 0;
    for (const bool present : {t.major_type.has_value(), t.subtype.has_value(), t.frame_size.has_value(),
                               t.frame_rate.has_value(), t.transfer_function.has_value(), t.yuv_matrix.has_value(),
                               t.primaries.has_value(), t.nominal_range.has_value(), t.interlace_mode.has_value(),
                               t.default_stride.has_value(), t.sample_size.has_value(), t.pixel_aspect.has_value()})
        if (present) ++count;
    return count;
}

struct RecordCase {
    std::string name;
    MediaType record;
};

// Fills each field that the comparison looks at. The small numbers 15, 4, 9, 2 and 7 all differ,
// so two attributes exchanged in writing or reading cannot cancel out unseen.
MediaType full_record() {
    MediaType t;
    t.major_type = media_type_video;
    t.subtype = p010;
    t.frame_size = pack_pair(3840, 2160);
    // The first value goes into the high half and the second into the low half. 60000 over 1001 is
    // about 59.94 fps, a rate that a single whole number could not hold.
    t.frame_rate = pack_pair(60000, 1001);
    t.transfer_function = 15;
    t.yuv_matrix = 4;
    t.primaries = 9;
    t.nominal_range = 2;
    t.interlace_mode = 7;
    t.default_stride = -7680; // bottom-up: the sign must survive the 32-bit attribute
    t.sample_size = 7680 * 2160 * 3 / 2;
    t.pixel_aspect = pack_pair(32, 27);
    return t;
}

std::vector<RecordCase> record_cases() {
    std::vector<RecordCase> cases;
    cases.push_back({"every_attribute", full_record()});
    // Has no major type, so the writer must not add one of its own accord. The sides 5 and 3
    // differ, which would expose swapped halves.
    MediaType sparse;
    sparse.subtype = yuy2;
    sparse.frame_size = pack_pair(5, 3);
    cases.push_back({"subtype_and_size_only", sparse});
    MediaType interlaced;
    interlaced.major_type = media_type_video;
    interlaced.subtype = nv12;
    interlaced.frame_size = pack_pair(720, 576);
    interlaced.frame_rate = pack_pair(25, 1);
    interlaced.interlace_mode = 3;
    interlaced.default_stride = 720;
    interlaced.nominal_range = 1;
    interlaced.pixel_aspect = pack_pair(16, 15);
    cases.push_back({"interlaced_sd", interlaced});
    // Full 32-bit values would show sign extension or a carry from one half of a pair into the
    // other. The rate 0/0 is present though zero, so presence must be judged by the optional and
    // not by its value.
    MediaType extremes;
    extremes.frame_size = pack_pair(0xFFFFFFFFu, 1);
    extremes.frame_rate = pack_pair(0, 0);
    // Written as a subtraction because 2147483648 does not fit in an int, so the lowest value
    // cannot be spelled as one negated int literal.
    extremes.default_stride = -2147483647 - 1;
    extremes.sample_size = 0xFFFFFFFFu;
    extremes.transfer_function = 0xFFFFFFFFu;
    cases.push_back({"extreme_values", extremes});
    // An empty record must still give a real type object, with no attributes in it.
    cases.push_back({"nothing", MediaType{}});
    return cases;
}

// GoogleTest finds this operator through the argument's namespace and prints the case's name in
// failure messages instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const RecordCase& c) { return out << c.name; }

class RecordRoundTrip : public ::testing::TestWithParam<RecordCase> {};

// None of the records has an origin, so the written type is built from the fields alone. It is
// checked natively first and then read back. Reading back by itself would miss an error that the
// writer and the reader make in the same way.
TEST_P(RecordRoundTrip, WrittenTypeHoldsExactlyTheRecordAndReadsBackEqual) {
    const MediaType& record = GetParam().record;
    ComPtr<IMFMediaType> written;
    ASSERT_TRUE(succeeded(write_media_type(record, written)));
    ASSERT_NE(written.Get(), nullptr);

    UINT32 count = 0;
    ASSERT_TRUE(SUCCEEDED(written->GetCount(&count)));
    EXPECT_EQ(count, present_count(record)) << "attributes the record does not have";

    // Media Foundation's own helpers agree on the packing of the pairs.
    if (record.frame_size) {
        UINT32 w = 0, h = 0;
        ASSERT_TRUE(SUCCEEDED(MFGetAttributeSize(written.Get(), MF_MT_FRAME_SIZE, &w, &h)));
        EXPECT_EQ(w, high_half(*record.frame_size));
        EXPECT_EQ(h, low_half(*record.frame_size));
    }
    if (record.pixel_aspect) {
        UINT32 n = 0, d = 0;
        ASSERT_TRUE(SUCCEEDED(MFGetAttributeRatio(written.Get(), MF_MT_PIXEL_ASPECT_RATIO, &n, &d)));
        EXPECT_EQ(n, high_half(*record.pixel_aspect));
        EXPECT_EQ(d, low_half(*record.pixel_aspect));
    }
    if (record.default_stride) {
        // The attribute is stored unsigned, so the cast brings the sign back: 0xFFFFE200 becomes
        // -7680. The fallback 0 differs from each stride in the cases, so an absent attribute
        // fails the comparison.
        const auto stride = static_cast<INT32>(MFGetAttributeUINT32(written.Get(), MF_MT_DEFAULT_STRIDE, 0));
        EXPECT_EQ(stride, *record.default_stride);
    }
    if (record.subtype) {
        GUID subtype{};
        ASSERT_TRUE(SUCCEEDED(written->GetGUID(MF_MT_SUBTYPE, &subtype)));
        EXPECT_TRUE(IsEqualGUID(subtype, to_win_guid(*record.subtype)));
    }

    const MediaType back = read_media_type(*written.Get());
    expect_same_attributes(back, record);
    // Reading attaches the native type to the record, even when that type came from a record
    // without an origin. The later tests depend on this link.
    EXPECT_NE(back.origin, nullptr);
}

INSTANTIATE_TEST_SUITE_P(MediaTypes, RecordRoundTrip, ::testing::ValuesIn(record_cases()),
                         [](const auto& p) { return p.param.name; });

// Each byte in the sample is different, so a swapped or dropped one cannot go unnoticed. The
// remaining checks tie the project's constants to those of Media Foundation.
TEST(GuidConversion, KeepsEveryByteOfTheLayout) {
    const Guid g{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
    const GUID w = to_win_guid(g);
    EXPECT_TRUE(IsEqualGUID(w, GUID{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}}));
    EXPECT_EQ(to_guid(w), g);
    EXPECT_TRUE(IsEqualGUID(to_win_guid(media_type_video), MFMediaType_Video));
    EXPECT_TRUE(IsEqualGUID(to_win_guid(nv12), MFVideoFormat_NV12));
    // RGB32 is identified by a plain format number, 22, in the place where NV12 has its four
    // characters. The same helper therefore serves both kinds.
    EXPECT_EQ(to_guid(MFVideoFormat_RGB32), fourcc_subtype(22));
}

// A type as a device driver would offer it, with attributes the record does not
// model.
ComPtr<IMFMediaType> device_type() {
    ComPtr<IMFMediaType> type;
    // An EXPECT because the function returns a value, and the fatal ASSERT macros need a function
    // that returns void.
    EXPECT_TRUE(SUCCEEDED(MFCreateMediaType(&type)));
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, 1920, 1080);
    MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 30000, 1001);
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    type->SetUINT32(MF_MT_TRANSFER_FUNCTION, 16);
    type->SetUINT32(MF_MT_YUV_MATRIX, 1);
    type->SetUINT32(MF_MT_VIDEO_PRIMARIES, 2);
    type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, 1);
    type->SetUINT32(MF_MT_INTERLACE_MODE, 2);
    // The attribute takes an unsigned value, so the negative stride is stored as its two's
    // complement bits. The reader has to turn it back into -1920.
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(-1920));
    type->SetUINT32(MF_MT_SAMPLE_SIZE, 1920 * 1080 * 3 / 2);
    // This attribute and the bitrate after it have no field in the record. The tests below use
    // them to see whether a written type was based on the original.
    type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    type->SetUINT32(MF_MT_AVG_BITRATE, 123456789);
    return type;
}

// The record holds the known attributes as fields and reaches the others through its origin.
// Writing must combine both into a new object, so that later changes to the result do not alter
// the device's type.
TEST(NativeRoundTrip, ReadsEveryAttributeAndWritesAnEqualType) {
    const ComPtr<IMFMediaType> original = device_type();
    const MediaType record = read_media_type(*original.Get());

    EXPECT_EQ(record.major_type, media_type_video);
    EXPECT_EQ(record.subtype, nv12);
    EXPECT_EQ(record.frame_size, pack_pair(1920, 1080));
    EXPECT_EQ(record.frame_rate, pack_pair(30000, 1001));
    EXPECT_EQ(record.pixel_aspect, pack_pair(1, 1));
    EXPECT_EQ(record.transfer_function, 16u);
    EXPECT_EQ(record.yuv_matrix, 1u);
    EXPECT_EQ(record.primaries, 2u);
    EXPECT_EQ(record.nominal_range, 1u);
    EXPECT_EQ(record.interlace_mode, 2u);
    EXPECT_EQ(record.default_stride, -1920);
    EXPECT_EQ(record.sample_size, 1920u * 1080 * 3 / 2);

    ComPtr<IMFMediaType> written;
    ASSERT_TRUE(succeeded(write_media_type(record, written)));
    ASSERT_NE(written.Get(), original.Get()) << "the device's own type must not be handed back";
    BOOL same = FALSE;
    // This match mode needs the same attributes with equal values on both sides, so one that was
    // lost and one that was added both make it false. The answer is in the output argument, and
    // the return value just tells whether the comparison ran.
    ASSERT_TRUE(SUCCEEDED(written->Compare(original.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same)));
    EXPECT_TRUE(same) << "unmodelled attributes lost or modelled ones changed";
}

// The written type starts out as a copy of the original, so a cleared field has to be deleted from
// it explicitly. Merely skipping it would keep the old value, such as the stride of -1920 beside
// the new width of 1280.
TEST(NativeRoundTrip, ChangesGoIntoACopyAndAbsentFieldsAreRemoved) {
    const ComPtr<IMFMediaType> original = device_type();
    MediaType record = read_media_type(*original.Get());
    record.frame_size = pack_pair(1280, 720);
    record.frame_rate = pack_pair(50, 1);
    record.yuv_matrix.reset();
    record.default_stride.reset();
    record.sample_size.reset();

    ComPtr<IMFMediaType> written;
    ASSERT_TRUE(succeeded(write_media_type(record, written)));
    UINT32 w = 0, h = 0, num = 0, den = 0, value = 0;
    ASSERT_TRUE(SUCCEEDED(MFGetAttributeSize(written.Get(), MF_MT_FRAME_SIZE, &w, &h)));
    ASSERT_TRUE(SUCCEEDED(MFGetAttributeRatio(written.Get(), MF_MT_FRAME_RATE, &num, &den)));
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    EXPECT_EQ(num, 50u);
    EXPECT_EQ(den, 1u);
    // GetUINT32 fails when the attribute is absent, so a failure is the expected outcome for the
    // three cleared fields. The value is first read after a call that succeeded.
    EXPECT_TRUE(FAILED(written->GetUINT32(MF_MT_YUV_MATRIX, &value)));
    EXPECT_TRUE(FAILED(written->GetUINT32(MF_MT_DEFAULT_STRIDE, &value)));
    EXPECT_TRUE(FAILED(written->GetUINT32(MF_MT_SAMPLE_SIZE, &value)));
    // The bitrate is still there, which shows that deletion is limited to fields the record knows
    // and does not strip what it cannot represent.
    EXPECT_TRUE(SUCCEEDED(written->GetUINT32(MF_MT_AVG_BITRATE, &value)));
    EXPECT_EQ(value, 123456789u);

    // The device's type is untouched.
    ASSERT_TRUE(SUCCEEDED(MFGetAttributeSize(original.Get(), MF_MT_FRAME_SIZE, &w, &h)));
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(h, 1080u);
    // The matrix was cleared in the record and deleted from the copy. Finding it here shows that
    // the deletion did not reach the original.
    EXPECT_TRUE(SUCCEEDED(original->GetUINT32(MF_MT_YUV_MATRIX, &value)));
    EXPECT_EQ(value, 1u);
}

TEST(NativeRoundTrip, RecordKeepsItsOriginAliveAfterTheCallerLetsGo) {
    MediaType record;
    {
        // The inner scope drops the test's own reference before the record is written, so from
        // there on the type lives just through the reference in the record. Holding a bare pointer
        // would leave it dangling.
        const ComPtr<IMFMediaType> original = device_type();
        record = read_media_type(*original.Get());
    }
    ComPtr<IMFMediaType> written;
    ASSERT_TRUE(succeeded(write_media_type(record, written)));
    UINT32 value = 0;
    // The bitrate has no field in the record, so it can have come just from the origin, which must
    // still be alive and intact.
    EXPECT_TRUE(SUCCEEDED(written->GetUINT32(MF_MT_AVG_BITRATE, &value)));
    EXPECT_EQ(value, 123456789u);
}

} // namespace
} // namespace ls::win

// The signal overwrite on a Media Foundation type: the capture code's
// negotiation writes the card's signal over a driver's native type, and the
// adapter turns the record into the type the reader is given. A driver states
// the row pitch and sample size of its own size; when the size changes, those
// must not reach the reader.

#include "capture/formats.h"
#include "capture/win/mf_objects.h"
#include "mf_support.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ls::win {
namespace {

constexpr UINT32 native_width = 1920;
constexpr UINT32 native_height = 1080;

// An NV12 type as a capture driver lists it, with attributes the record does
// not model.
ComPtr<IMFMediaType> driver_type() {
    ComPtr<IMFMediaType> type;
    EXPECT_TRUE(SUCCEEDED(MFCreateMediaType(&type)));
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, native_width, native_height);
    MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, 60, 1);
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, native_width);
    type->SetUINT32(MF_MT_SAMPLE_SIZE, native_width * native_height * 3 / 2);
    type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    type->SetUINT32(MF_MT_AVG_BITRATE, 123456789);
    return type;
}

// A reader over the driver's one native type that keeps, as Media Foundation
// types, what the adapter writes for every set.
class WritingReader : public SourceReader {
public:
    TypeLookup native_type(std::uint32_t index) override {
        if (index != 0) return {hresult(0xC00D36B9), std::nullopt}; // no more types
        return {hr_ok, read_media_type(*native_.Get())};
    }
    TypeSet set_current_type(const MediaType& type) override {
        ComPtr<IMFMediaType> written;
        const Hresult hr = write_media_type(type, written);
        if (failed(hr)) return {hr, false};
        set_.push_back(written);
        return {};
    }
    // Read back from what the adapter wrote, as from a reader.
    std::optional<MediaType> current_type() override {
        if (set_.empty()) return std::nullopt;
        return read_media_type(*set_.back().Get());
    }
    Hresult select_stream(StreamId, bool) override { return hr_ok; }
    Hresult read_sample() override { return hr_ok; }
    Hresult flush() override { return hr_ok; }

    const std::vector<ComPtr<IMFMediaType>>& set() const { return set_; }

private:
    ComPtr<IMFMediaType> native_ = driver_type();
    std::vector<ComPtr<IMFMediaType>> set_;
};

struct OverwriteCase {
    const char* name;
    Signal signal;
    UINT32 width; // on the type the reader is given
    UINT32 height;
    bool keeps_row_layout; // stride and sample size of the native size
};
std::ostream& operator<<(std::ostream& out, const OverwriteCase& c) { return out << c.name; }

class SignalOverwriteOnADriverType : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(SignalOverwriteOnADriverType, StrideAndSampleSizeGoWithTheNativeSize) {
    const OverwriteCase& c = GetParam();
    WritingReader reader;
    const std::optional<NativeFormat> chosen = read_native_format(*reader.native_type(0).type, 0);
    ASSERT_TRUE(chosen.has_value());
    const ApplyResult applied = apply_format(reader, *chosen, c.signal, false);
    ASSERT_TRUE(applied.ok()) << applied.failure.text;
    ASSERT_EQ(reader.set().size(), 1u);
    IMFMediaType* set = reader.set()[0].Get();

    UINT32 w = 0, h = 0, value = 0;
    ASSERT_TRUE(SUCCEEDED(MFGetAttributeSize(set, MF_MT_FRAME_SIZE, &w, &h)));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(SUCCEEDED(set->GetUINT32(MF_MT_DEFAULT_STRIDE, &value)), c.keeps_row_layout);
    if (c.keeps_row_layout) {
        EXPECT_EQ(value, native_width);
    }
    EXPECT_EQ(SUCCEEDED(set->GetUINT32(MF_MT_SAMPLE_SIZE, &value)), c.keeps_row_layout);
    if (c.keeps_row_layout) {
        EXPECT_EQ(value, native_width * native_height * 3 / 2);
    }
    // What the record does not model still comes from the driver's type.
    EXPECT_TRUE(SUCCEEDED(set->GetUINT32(MF_MT_AVG_BITRATE, &value)));
    EXPECT_EQ(value, 123456789u);
    // What the program reads back for its plain buffers: packed rows.
    EXPECT_EQ(applied.applied->stream.stride, c.keeps_row_layout ? static_cast<std::int32_t>(native_width) : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalOverwriteOnADriverType,
    ::testing::Values(OverwriteCase{"smaller_size", Signal{60.0, 1280, 720, false}, 1280, 720, false},
                      OverwriteCase{"other_rate_same_size", Signal{50.0, native_width, native_height, false},
                                    native_width, native_height, true}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace ls::win

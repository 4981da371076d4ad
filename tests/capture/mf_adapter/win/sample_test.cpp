// Samples built from Media Foundation's own 2D buffers, through the sample and
// buffer wrappers into ReaderCallback: the 2D lock (with its pitch sign) and
// the per-sample field order.

#include "base/channel.h"
#include "base/event.h"
#include "capture/capture_shared.h"
#include "capture/reader_callback.h"
#include "capture/win/mf_objects.h"
#include "mf_support.h"

#include <gtest/gtest.h>

#include <ostream>

namespace ls::win {
namespace {

struct BufferCase {
    const char* name;
    SourceSubtype subtype;
    bool bottom_up;
    std::optional<std::uint32_t> interlaced_attr;
    std::optional<std::uint32_t> bottom_field_first_attr;
    std::optional<bool> interlaced; // what the frame must carry
};
std::ostream& operator<<(std::ostream& out, const BufferCase& c) { return out << c.name; }

constexpr std::uint32_t width = 6;
constexpr std::uint32_t height = 4;

std::size_t row_bytes(SourceSubtype subtype) { return subtype == SourceSubtype::Rgb32 ? width * 4 : width * 2; }

// Byte i of picture row y (top first).
std::uint8_t picture_byte(std::uint32_t y, std::size_t i) { return static_cast<std::uint8_t>(y * 40 + i + 1); }

class TwoDimensionalBuffers : public ::testing::TestWithParam<BufferCase> {};

TEST_P(TwoDimensionalBuffers, DeliverThePictureTopRowFirstWithTheSamplesFieldOrder) {
    const BufferCase c = GetParam();
    const DWORD code = c.subtype == SourceSubtype::Rgb32 ? 22u : fourcc('Y', 'U', 'Y', '2');
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_TRUE(SUCCEEDED(MFCreate2DMediaBuffer(width, height, code, c.bottom_up ? TRUE : FALSE, &buffer)));
    ComPtr<IMF2DBuffer2> two_d;
    ASSERT_TRUE(SUCCEEDED(buffer.As(&two_d)));
    {
        BYTE* first_row = nullptr;
        LONG pitch = 0;
        BYTE* start = nullptr;
        DWORD length = 0;
        ASSERT_TRUE(SUCCEEDED(two_d->Lock2DSize(MF2DBuffer_LockFlags_Write, &first_row, &pitch, &start, &length)));
        ASSERT_EQ(pitch < 0, c.bottom_up);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::size_t i = 0; i < row_bytes(c.subtype); ++i) first_row[static_cast<LONG>(y) * pitch + static_cast<LONG>(i)] = picture_byte(y, i);
        two_d->Unlock2D();
    }
    ComPtr<IMFSample> sample;
    ASSERT_TRUE(SUCCEEDED(MFCreateSample(&sample)));
    ASSERT_TRUE(SUCCEEDED(sample->AddBuffer(buffer.Get())));
    if (c.interlaced_attr) sample->SetUINT32(MFSampleExtension_Interlaced, *c.interlaced_attr);
    if (c.bottom_field_first_attr) sample->SetUINT32(MFSampleExtension_BottomFieldFirst, *c.bottom_field_first_attr);

    auto shared = std::make_shared<CaptureShared>(Event::create());
    auto [sender, receiver] = make_channel<CaptureEvent>();
    ReaderCallback callback(shared, std::move(sender));
    StreamFormat format;
    format.width = width;
    format.height = height;
    format.subtype = c.subtype;
    format.per_sample_interlace = true;
    callback.set_format(format);

    MfMediaSample wrapped(sample.Get());
    ASSERT_NE(wrapped.contiguous_buffer(), nullptr);
    EXPECT_TRUE(wrapped.contiguous_buffer()->has_2d());
    EXPECT_EQ(wrapped.interlaced_attr(), c.interlaced_attr);
    EXPECT_EQ(wrapped.bottom_field_first_attr(), c.bottom_field_first_attr);
    // No reader attached: the callback delivers and asks for nothing more.
    callback.on_read_sample(hr_ok, 0, 0, &wrapped);

    std::optional<CapturedFrame> frame = shared->take();
    ASSERT_TRUE(frame.has_value());
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::size_t i = 0; i < row_bytes(c.subtype); ++i) expected.push_back(picture_byte(y, i));
    EXPECT_EQ(frame->pixels, expected);
    EXPECT_EQ(frame->format, c.subtype == SourceSubtype::Rgb32 ? PixelFormat::Bgra : PixelFormat::Yuy2);
    EXPECT_EQ(frame->color.interlaced, c.interlaced);
    EXPECT_FALSE(receiver.try_receive().has_value());

    // The wrapper released its lock: the buffer can be locked for writing again.
    BYTE* row = nullptr;
    LONG pitch = 0;
    ASSERT_TRUE(SUCCEEDED(two_d->Lock2D(&row, &pitch)));
    two_d->Unlock2D();
}

INSTANTIATE_TEST_SUITE_P(
    Samples, TwoDimensionalBuffers,
    ::testing::Values(
        BufferCase{"rgb32_bottom_up_progressive", SourceSubtype::Rgb32, true, 0u, std::nullopt, std::nullopt},
        BufferCase{"rgb32_top_down_bottom_field_first", SourceSubtype::Rgb32, false, 1u, 1u, false},
        BufferCase{"yuy2_top_field_first", SourceSubtype::Yuy2, false, 1u, 0u, true},
        BufferCase{"yuy2_interlaced_without_order", SourceSubtype::Yuy2, false, 1u, std::nullopt, true},
        BufferCase{"yuy2_no_attributes", SourceSubtype::Yuy2, false, std::nullopt, std::nullopt, std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SampleWithoutBuffer, DeliversNothingAndKeepsGoing) {
    ComPtr<IMFSample> sample;
    ASSERT_TRUE(SUCCEEDED(MFCreateSample(&sample)));
    MfMediaSample wrapped(sample.Get());
    EXPECT_EQ(wrapped.contiguous_buffer(), nullptr);
    EXPECT_EQ(wrapped.interlaced_attr(), std::nullopt);

    auto shared = std::make_shared<CaptureShared>(Event::create());
    auto [sender, receiver] = make_channel<CaptureEvent>();
    ReaderCallback callback(shared, std::move(sender));
    StreamFormat format;
    format.width = width;
    format.height = height;
    format.subtype = SourceSubtype::Yuy2;
    callback.set_format(format);
    callback.on_read_sample(hr_ok, 0, 0, &wrapped);
    EXPECT_FALSE(shared->take().has_value());
    EXPECT_FALSE(receiver.try_receive().has_value());
}

} // namespace
} // namespace ls::win

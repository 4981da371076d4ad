// Samples built from Media Foundation's own 2D buffers, through the sample and
// buffer wrappers into ReaderCallback: the 2D lock (its pitch and sign, and the
// chroma plane of NV12 and P010 after the luma rows) and the per-sample field
// order.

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

// The buffer's own code and the packed planes of the frame.
DWORD fourcc_of(SourceSubtype subtype) {
    switch (subtype) {
    case SourceSubtype::Rgb32: return 22u; // D3DFMT_X8R8G8B8
    case SourceSubtype::Nv12: return fourcc('N', 'V', '1', '2');
    case SourceSubtype::P010: return fourcc('P', '0', '1', '0');
    default: return fourcc('Y', 'U', 'Y', '2');
    }
}
PixelFormat delivered(SourceSubtype subtype) {
    switch (subtype) {
    case SourceSubtype::Rgb32: return PixelFormat::Bgra;
    case SourceSubtype::Nv12: return PixelFormat::Nv12;
    case SourceSubtype::P010: return PixelFormat::P010;
    default: return PixelFormat::Yuy2;
    }
}

// Byte i of row y of the picture (top first); the chroma rows of NV12 and P010
// follow the luma rows, so a chroma plane read from the wrong place shows.
std::uint8_t picture_byte(std::uint32_t y, std::size_t i) { return static_cast<std::uint8_t>(y * 40 + i + 1); }

class TwoDimensionalBuffers : public ::testing::TestWithParam<BufferCase> {};

TEST_P(TwoDimensionalBuffers, DeliverThePictureTopRowFirstWithTheSamplesFieldOrder) {
    const BufferCase c = GetParam();
    const PlaneLayout planes = plane_layout(delivered(c.subtype), width, height);
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT created = MFCreate2DMediaBuffer(width, height, fourcc_of(c.subtype), c.bottom_up ? TRUE : FALSE, &buffer);
    if (FAILED(created) && c.subtype == SourceSubtype::P010 && test::running_on_wine()) {
        // Wine 8 makes no P010 2D buffers. An NV12 buffer of twice the width
        // has the same memory: rows of 2·width bytes, chroma rows as long.
        created = MFCreate2DMediaBuffer(2 * width, height, fourcc_of(SourceSubtype::Nv12), FALSE, &buffer);
    }
    ASSERT_TRUE(SUCCEEDED(created));
    ComPtr<IMF2DBuffer2> two_d;
    ASSERT_TRUE(SUCCEEDED(buffer.As(&two_d)));
    LONG written_pitch = 0;
    {
        BYTE* first_row = nullptr;
        BYTE* start = nullptr;
        DWORD length = 0;
        ASSERT_TRUE(
            SUCCEEDED(two_d->Lock2DSize(MF2DBuffer_LockFlags_Write, &first_row, &written_pitch, &start, &length)));
        ASSERT_EQ(written_pitch < 0, c.bottom_up);
        // The luma rows, then (for NV12 and P010) the chroma rows right after
        // them at the same pitch, as Media Foundation lays out its planes.
        const std::uint32_t rows = static_cast<std::uint32_t>(planes.luma_rows + planes.chroma_rows);
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::size_t bytes = y < planes.luma_rows ? planes.luma_row : planes.chroma_row;
            BYTE* row = first_row + static_cast<LONG>(y) * written_pitch;
            ASSERT_GE(row, start);
            ASSERT_LE(row + bytes, start + length);
            for (std::size_t i = 0; i < bytes; ++i) row[i] = picture_byte(y, i);
        }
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
    Locked2D locked;
    ASSERT_TRUE(succeeded(wrapped.contiguous_buffer()->lock_2d(locked)));
    EXPECT_EQ(locked.pitch, written_pitch);
    wrapped.contiguous_buffer()->unlock_2d();
    EXPECT_EQ(wrapped.interlaced_attr(), c.interlaced_attr);
    EXPECT_EQ(wrapped.bottom_field_first_attr(), c.bottom_field_first_attr);
    // No reader attached: the callback delivers and asks for nothing more.
    callback.on_read_sample(hr_ok, 0, 0, &wrapped);

    std::optional<CapturedFrame> frame = shared->take();
    ASSERT_TRUE(frame.has_value()) << "pitch " << written_pitch;
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = 0; y < planes.luma_rows + planes.chroma_rows; ++y) {
        const std::size_t bytes = y < planes.luma_rows ? planes.luma_row : planes.chroma_row;
        for (std::size_t i = 0; i < bytes; ++i) expected.push_back(picture_byte(y, i));
    }
    EXPECT_EQ(frame->pixels, expected);
    EXPECT_EQ(frame->format, delivered(c.subtype));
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
        BufferCase{"yuy2_no_attributes", SourceSubtype::Yuy2, false, std::nullopt, std::nullopt, std::nullopt},
        BufferCase{"nv12", SourceSubtype::Nv12, false, std::nullopt, std::nullopt, std::nullopt},
        BufferCase{"p010_bottom_field_first", SourceSubtype::P010, false, 1u, 1u, false}),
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

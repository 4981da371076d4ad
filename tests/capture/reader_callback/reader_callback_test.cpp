/*
 * Drives ReaderCallback by hand through the DeliveryTest fixture and checks what comes out for
 * each answer: a frame in shared, an event in the channel, a status update, or nothing. Each test
 * sets the format and builds a buffer and sample, calls answer, then takes the frame and counts
 * the reader's read requests. Those counts matter as much as the pixels, because one answer may
 * lead to at most one further request and the stream stops when none is made. Lock and unlock
 * counts show that a buffer is released on the tested paths, including the failing ones.
 */
#include "capture/reader_callback.h"

#include "delivery_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;
using test::DeliveryTest;

// Follows one good sample through every output: pixels, size, colour, arrival time, frame event,
// buffer release and the next request.
TEST_F(DeliveryTest, EachSampleBecomesOnePublishedFrameAndTheNextRequest) {
    StreamFormat format = yuy2_format(5, 3);
    format.color = ColorInfo{Matrix::Bt601, true, Transfer::Hlg, std::nullopt, PixelAspect{10, 11}};
    callback->set_format(format);
    fixture::Buffer buffer = packed_buffer(12, 3, 0);
    fixture::Sample sample;
    sample.buffer = &buffer;
    // Must be set before answer, because the callback reads this clock while it handles the sample
    // and stamps the frame with it.
    counter = 123456;

    answer(&sample);

    std::optional<CapturedFrame> frame = shared->take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->format, PixelFormat::Yuy2);
    EXPECT_EQ(frame->width, 5u);
    EXPECT_EQ(frame->height, 3u);
    EXPECT_EQ(frame->pixels.size(), 36u); // rows of 4·3 bytes
    EXPECT_EQ(frame->pixels, packed_rows(12, 3));
    EXPECT_EQ(frame->arrival, 123456);
    EXPECT_EQ(frame->color, format.color);
    EXPECT_EQ(shared->newest_arrival(), 123456);
    // A zero timeout only polls, so the event must already be signalled when answer returns.
    EXPECT_TRUE(shared->frame_event().wait(0ms));
    EXPECT_EQ(buffer.locks, 1);
    EXPECT_EQ(buffer.unlocks, 1);
    EXPECT_EQ(reader->reads, 1);
    EXPECT_TRUE(drain().empty());
}

struct LockCase {
    std::string name;
    bool two_d;
    std::int32_t pitch; // 2D pitch, or the format's default stride for a plain lock
};

// Runs the same 5×3 picture through both kinds of lock, with packed, padded and reversed rows. The
// delivered pixels must be identical in each case.
class DeliveryLocks : public DeliveryTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(DeliveryLocks, RowsArriveTopFirstWhateverTheMemoryOrder) {
    const LockCase& c = GetParam();
    StreamFormat format = yuy2_format(5, 3);
    const std::size_t row = 12;
    // A stride of 0 means the format states none, and the rows are then taken as packed at 12
    // bytes. Otherwise the magnitude is the distance between rows and the sign gives their order.
    const std::size_t p = c.pitch == 0 ? row : static_cast<std::size_t>(std::abs(c.pitch));
    fixture::Buffer buffer = packed_buffer(p, 3, c.pitch < 0 ? -1 : 1);
    buffer.two_d = c.two_d;
    if (c.two_d) {
        buffer.pitch = c.pitch;
        // In bottom-up memory the top row is stored last: at pitch -16 it starts at offset 32, and
        // adding the pitch twice walks back to 0.
        buffer.first_row = c.pitch < 0 ? 2 * p : 0;
    } else {
        // A plain lock gives just the start of the memory and its length, so padding and row order
        // can reach the callback only through the format's stride.
        format.stride = c.pitch;
    }
    callback->set_format(format);
    fixture::Sample sample;
    sample.buffer = &buffer;

    answer(&sample);

    std::optional<CapturedFrame> frame = shared->take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->pixels, packed_rows(row, 3));
    EXPECT_EQ(buffer.locks, buffer.unlocks);
}

INSTANTIATE_TEST_SUITE_P(Buffers, DeliveryLocks,
                         ::testing::Values(LockCase{"plain_without_stride_is_packed", false, 0},
                                           LockCase{"plain_with_padded_stride", false, 16},
                                           LockCase{"plain_bottom_up_stride", false, -12},
                                           LockCase{"two_d_pitched", true, 16},
                                           LockCase{"two_d_bottom_up", true, -16}),
                         [](const ::testing::TestParamInfo<LockCase>& param) { return param.param.name; });

struct InterlaceCase {
    std::string name;
    bool per_sample;
    std::optional<bool> format_value;
    std::optional<std::uint32_t> interlaced_attr;
    std::optional<std::uint32_t> bottom_first_attr;
    std::optional<bool> expected;
};

class DeliveryInterlace : public DeliveryTest, public ::testing::WithParamInterface<InterlaceCase> {};

// Without per_sample_interlace the format's value passes through whatever the sample says. With it
// the sample alone decides: interlaced 1 with bottom field first 1 gives false, and a missing
// order gives true. Interlaced 0 or missing gives no value, even where the format holds true.
TEST_P(DeliveryInterlace, FieldOrderComesFromTheFormatOrFromEachSample) {
    const InterlaceCase& c = GetParam();
    StreamFormat format = yuy2_format(5, 3);
    format.per_sample_interlace = c.per_sample;
    format.color.interlaced = c.format_value;
    callback->set_format(format);
    fixture::Buffer buffer = packed_buffer(12, 3, 0);
    fixture::Sample sample;
    sample.buffer = &buffer;
    sample.interlaced = c.interlaced_attr;
    sample.bottom_field_first = c.bottom_first_attr;

    answer(&sample);

    std::optional<CapturedFrame> frame = shared->take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->color.interlaced, c.expected);
    // The helper is also called directly, so a wrong result can be told apart from a right one
    // lost on its way into the frame.
    EXPECT_EQ(sample_interlace(format, sample), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, DeliveryInterlace,
    ::testing::Values(InterlaceCase{"format_value_when_not_mixed", false, false, 1u, 0u, false},
                      InterlaceCase{"progressive_format_ignores_attributes", false, std::nullopt, 1u, 1u, std::nullopt},
                      InterlaceCase{"mixed_bottom_field_first", true, std::nullopt, 1u, 1u, false},
                      InterlaceCase{"mixed_top_field_first", true, std::nullopt, 1u, 0u, true},
                      InterlaceCase{"mixed_field_order_unreadable", true, std::nullopt, 1u, std::nullopt, true},
                      InterlaceCase{"mixed_progressive_sample", true, true, 0u, 1u, std::nullopt},
                      InterlaceCase{"mixed_without_interlace_attribute", true, true, std::nullopt, 1u, std::nullopt}),
    [](const ::testing::TestParamInfo<InterlaceCase>& param) { return param.param.name; });

// The rate is the number of delivered frames divided by the time since the window began, written
// once at least a second has passed. The colour in the status is written at the same moment, from
// the frame that closes the window.
TEST_F(DeliveryTest, StatisticsAreWrittenOncePerSecondFromDeliveredFramesOnly) {
    StreamFormat format = yuy2_format(5, 3);
    format.per_sample_interlace = true;
    format.color.matrix = Matrix::Bt2020;
    callback->set_format(format);
    fixture::Buffer good = packed_buffer(12, 3, 0);
    fixture::Buffer short_buffer = packed_buffer(12, 3, 0);
    // Leaves 35 of the 36 bytes that three rows of 12 need, so this sample is dropped.
    short_buffer.memory.pop_back();
    fixture::Sample sample;
    sample.interlaced = 1;
    sample.bottom_field_first = 1;

    auto deliver_at = [&](std::chrono::milliseconds at, fixture::Buffer* buffer) {
        clock = TimePoint{} + at;
        sample.buffer = buffer;
        answer(&sample);
    };
    // Window 0 s .. 1 s: five frames, and a bad sample that does not count.
    for (auto at : {0ms, 250ms, 500ms, 750ms}) deliver_at(at, &good);
    deliver_at(800ms, &short_buffer);
    // Four good frames have arrived, but the window is still open at 800 ms, so neither the rate
    // nor the colour has been written.
    EXPECT_EQ(status().measured_fps, 0.0);
    EXPECT_FALSE(status().current_color.has_value());
    deliver_at(1000ms, &good);
    // The frames at 0, 250, 500, 750 and 1000 ms make 5 in 1.0 s. Counting the dropped sample
    // would give 6.
    EXPECT_DOUBLE_EQ(status().measured_fps, 5.0);
    ASSERT_TRUE(status().current_color.has_value());
    ColorInfo expected = format.color;
    expected.interlaced = false; // this frame's field order
    EXPECT_EQ(*status().current_color, expected);

    // The next window starts at the frame that closed the last one.
    deliver_at(1500ms, &good);
    // Only 0.5 s of the second window has passed, so this is still the first window's result.
    EXPECT_DOUBLE_EQ(status().measured_fps, 5.0);
    deliver_at(2250ms, &good);
    // The window from 1000 to 2250 ms holds the frames at 1500 and 2250. The closing frame of the
    // first window is not counted again, which would give 3 / 1.25.
    EXPECT_DOUBLE_EQ(status().measured_fps, 2.0 / 1.25);
    // All eight answers led to a request, the dropped sample's included.
    EXPECT_EQ(reader->reads, 8);
}

struct EndCase {
    std::string name;
    Hresult status;
    std::uint32_t flags;
    bool with_sample;
    std::optional<CaptureEvent> event;
    bool next_request;
};

class DeliveryEnds : public DeliveryTest, public ::testing::WithParamInterface<EndCase> {};

// A failed status is looked at before the flags, so it gives a ReadError with its code even when
// end_of_stream is set too. With a good status, the error and end_of_stream flags both give
// StreamEnded. After either event no new request may follow, while an answer with neither keeps
// the chain going.
TEST_P(DeliveryEnds, ErrorsAndTheEndOfStreamStopTheRequestChain) {
    const EndCase& c = GetParam();
    fixture::Buffer buffer = packed_buffer(12, 3, 0);
    fixture::Sample sample;
    sample.buffer = &buffer;

    answer(c.with_sample ? &sample : nullptr, c.flags, c.status);

    const std::vector<CaptureEvent> sent = drain();
    if (c.event) {
        ASSERT_EQ(sent.size(), 1u);
        // The index tells which alternative the variant holds; the code is compared separately
        // below, for ReadError alone.
        EXPECT_EQ(sent[0].index(), c.event->index());
        if (const auto* error = std::get_if<capture_event::ReadError>(&sent[0])) {
            EXPECT_EQ(error->hr, std::get<capture_event::ReadError>(*c.event).hr);
        }
        EXPECT_FALSE(shared->take().has_value()); // a sample that comes with an end is not used
    } else {
        EXPECT_TRUE(sent.empty());
    }
    EXPECT_EQ(reader->reads, c.next_request ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeliveryEnds,
    ::testing::Values(
        EndCase{"failed_status", hresult(0xC00D3EA2), 0, false, capture_event::ReadError{hresult(0xC00D3EA2)}, false},
        EndCase{"failed_status_wins_over_flags", hresult(0x80070005), stream_flag::end_of_stream, false,
                capture_event::ReadError{hresult(0x80070005)}, false},
        EndCase{"error_flag", hr_ok, stream_flag::error, true, capture_event::StreamEnded{}, false},
        EndCase{"end_of_stream_flag", hr_ok, stream_flag::end_of_stream, true, capture_event::StreamEnded{}, false},
        EndCase{"answer_without_sample_asks_again", hr_ok, 0, false, std::nullopt, true},
        EndCase{"success_code_other_than_ok", hresult(1), 0, true, std::nullopt, true}),
    [](const ::testing::TestParamInfo<EndCase>& param) { return param.param.name; });

// An answer without a sample is no error by itself, so the callback asks for the next one, and it
// is that request which fails here. Each failure sends one event carrying the request's code.
TEST_F(DeliveryTest, AFailedRequestIsReportedAndNotRetried) {
    reader->read_hr = hresult(0xC00D3EA3);
    answer(nullptr);
    answer(nullptr);
    const std::vector<CaptureEvent> sent = drain();
    ASSERT_EQ(sent.size(), 2u);
    for (const CaptureEvent& event : sent) {
        ASSERT_TRUE(std::holds_alternative<capture_event::ReadError>(event));
        EXPECT_EQ(std::get<capture_event::ReadError>(event).hr, hresult(0xC00D3EA3));
    }
    EXPECT_EQ(reader->reads, 2); // one per answer, never a retry loop
}

struct BadSampleCase {
    std::string name;
    int kind; // 0 too short, 1 lock fails, 2 no buffer, 3 first row outside, 4 pitch below a row
};

class DeliveryBadSamples : public DeliveryTest, public ::testing::WithParamInterface<BadSampleCase> {};

// Whatever makes the sample unusable, the outcome is the same: no frame, no signal, no event, the
// pixel buffer back in the pool and the next request made.
TEST_P(DeliveryBadSamples, AreDroppedWithTheirBufferBackInThePool) {
    fixture::Buffer buffer = packed_buffer(12, 3, 0);
    switch (GetParam().kind) {
    case 0: buffer.memory.resize(35); break;
    // The fixture does not count a failed lock, so an unlock after it would make the two counts
    // differ.
    case 1: buffer.lock_hr = hresult(0x80004005); break;
    case 3:
        buffer.two_d = true;
        buffer.pitch = 12;
        // Offset 40 lies beyond the 36 bytes of memory.
        buffer.first_row = 40;
        break;
    case 4:
        buffer.two_d = true;
        // Size alone would not reject this: the last row would end at 2·11 + 12 = 34, within the
        // 36 bytes. The pitch has to be compared with the 12-byte row, or rows would overlap.
        buffer.pitch = 11;
        break;
    default: break;
    }
    fixture::Sample sample;
    sample.buffer = GetParam().kind == 2 ? nullptr : &buffer;
    std::vector<std::uint8_t> pooled(64);
    // Moving a vector keeps its storage, so this address identifies the buffer later. It has to be
    // read before the move, and 64 bytes hold the 36-byte picture without reallocation.
    const std::uint8_t* pooled_data = pooled.data();
    shared->return_buffer(std::move(pooled));

    answer(&sample);

    EXPECT_FALSE(shared->take().has_value());
    EXPECT_FALSE(shared->frame_event().wait(0ms));
    EXPECT_EQ(shared->pool_size(), 1u);
    // The same address shows that the original buffer came back and not a new one in its place.
    EXPECT_EQ(shared->get_buffer().data(), pooled_data);
    EXPECT_EQ(buffer.locks, buffer.unlocks);
    EXPECT_TRUE(drain().empty()); // dropped silently
    EXPECT_EQ(reader->reads, 1);  // and the next sample is asked for
}

INSTANTIATE_TEST_SUITE_P(Samples, DeliveryBadSamples,
                         ::testing::Values(BadSampleCase{"too_short", 0}, BadSampleCase{"lock_fails", 1},
                                           BadSampleCase{"no_contiguous_buffer", 2},
                                           BadSampleCase{"first_row_outside", 3},
                                           BadSampleCase{"pitch_below_a_row", 4}),
                         [](const ::testing::TestParamInfo<BadSampleCase>& param) { return param.param.name; });

// The 12 bytes are a full 4×2 NV12 picture, 8 luma and 4 chroma, but too few for the 36 of the old
// YUY2 format. A frame can therefore come out only if the new type is in force before this sample
// is copied.
TEST_F(DeliveryTest, AChangedMediaTypeAppliesToTheSampleThatAnnouncesIt) {
    reader->current = media_type(fourcc_subtype(fourcc('N', 'V', '1', '2')), 4, 2);
    fixture::Buffer buffer;
    buffer.memory = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}; // 4×2 luma, one chroma row
    fixture::Sample sample;
    sample.buffer = &buffer;

    answer(&sample, stream_flag::current_media_type_changed);

    EXPECT_EQ(callback->format().subtype, SourceSubtype::Nv12);
    EXPECT_EQ(callback->format().width, 4u);
    std::optional<CapturedFrame> frame = shared->take();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->format, PixelFormat::Nv12);
    EXPECT_EQ(frame->pixels, buffer.memory);
    EXPECT_EQ(reader->reads, 1);
}

TEST_F(DeliveryTest, AChangedMediaTypeIsInTheStatusBeforeItsSampleIsCopied) {
    NativeFormat old_format{fourcc_subtype(fourcc('Y', 'U', 'Y', '2')), 5, 3, 60, 1, 0, 0};
    NativeFormat new_format{fourcc_subtype(fourcc('N', 'V', '1', '2')), 4, 2, 30, 1, 3, 0};
    {
        // The block ends the life of this handle before answer runs, since the callback updates
        // the same status.
        auto s = shared->status().lock();
        // The middle entry differs from the new format in rate and index only, so a match by
        // subtype and size would pick the wrong one. The wanted entry has index 3 but list
        // position 2, which shows that the index is taken from the entry.
        s->formats = {old_format, NativeFormat{new_format.subtype, 4, 2, 25, 1, 2, 0}, new_format};
        s->current = old_format;
    }
    MediaType type = media_type(new_format.subtype, 4, 2);
    type.frame_rate = pack_pair(30, 1);
    type.yuv_matrix = 1; // BT.709, which a 2-row picture would not get by its size
    reader->current = type;
    fixture::Buffer buffer;
    buffer.memory.assign(12, 9);
    std::optional<CaptureStatus> while_copying;
    // The hook runs inside the buffer's lock, before any pixel is copied, and so records the
    // status as it stands at that point.
    buffer.on_lock = [&] { while_copying = status(); };
    fixture::Sample sample;
    sample.buffer = &buffer;

    answer(&sample, stream_flag::current_media_type_changed);

    ASSERT_TRUE(while_copying.has_value());
    EXPECT_EQ(while_copying->current, new_format); // with the index of its entry in the list
    ASSERT_TRUE(while_copying->current_color.has_value());
    EXPECT_EQ(while_copying->current_color->matrix, Matrix::Bt709);
    ASSERT_TRUE(shared->take().has_value());

    // A converting reader: its output subtype is not the device's.
    shared->status().lock()->converted = true;
    reader->current = media_type(fourcc_subtype(fourcc('Y', 'U', 'Y', '2')), 6, 4);
    // Four rows of three pixel pairs at 4 bytes each, 48 bytes for the 6×4 picture.
    buffer.memory.assign(4 * 3 * 4, 9);
    answer(&sample, stream_flag::current_media_type_changed);
    // With converted set, the YUY2 subtype of the reader's output is not written into current: the
    // NV12 subtype and the index stay, and the size follows the new type. The rate becomes 0/0
    // because this type carries none.
    NativeFormat resized = new_format;
    resized.width = 6;
    resized.height = 4;
    resized.fps_num = resized.fps_den = 0;
    EXPECT_EQ(status().current, resized);
    EXPECT_TRUE(shared->take().has_value());
}

// Covers a type whose subtype is not accepted, MJPG, and a reader that gives no type at all. In
// both cases the old format stays whole, without taking over the 4×2 size, and the sample is still
// delivered by it.
TEST_F(DeliveryTest, AChangeToAnUnreadableTypeKeepsTheFormat) {
    const NativeFormat listed{fourcc_subtype(fourcc('Y', 'U', 'Y', '2')), 5, 3, 60, 1, 0, 0};
    shared->status().lock()->current = listed;
    const StreamFormat before = callback->format();
    fixture::Buffer buffer = packed_buffer(12, 3, 0);
    fixture::Sample sample;
    sample.buffer = &buffer;
    for (bool readable : {true, false}) {
        reader->current.reset();
        if (readable) reader->current = media_type(fourcc_subtype(fourcc('M', 'J', 'P', 'G')), 4, 2);
        answer(&sample, stream_flag::current_media_type_changed);
        EXPECT_EQ(callback->format(), before);
        EXPECT_EQ(status().current, listed);
        EXPECT_TRUE(shared->take().has_value());
    }
}

// Detaching hands the reader back once and gives null after that. The callback must then cope
// without one.
TEST_F(DeliveryTest, ADetachedReaderGetsNoFurtherRequests) {
    fixture::Buffer buffer = packed_buffer(12, 3, 0);
    fixture::Sample sample;
    sample.buffer = &buffer;
    EXPECT_EQ(callback->detach_reader(), reader);
    EXPECT_EQ(callback->detach_reader(), nullptr);

    // A call already under way finishes its copy, then stops.
    answer(&sample, stream_flag::current_media_type_changed);
    EXPECT_TRUE(shared->take().has_value());
    EXPECT_EQ(reader->reads, 0);
    EXPECT_TRUE(drain().empty());
}

} // namespace
} // namespace ls

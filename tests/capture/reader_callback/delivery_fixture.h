/*
 * Wires a ReaderCallback to a CaptureShared, an event channel and a fixture::Reader, and lets a
 * test feed it one answer at a time. SetUp leaves a 5×3 YUY2 format set and the reader attached. A
 * test passes samples to answer, then looks at shared, drain, status and reader->reads for the
 * result. Both clocks are lambdas over the clock and counter fields, so time moves when a test
 * assigns them.
 */
#pragma once
// A reader callback over a fixture reader, with hand-set clocks.

#include "capture/reader_callback.h"
#include "fixture_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace ls::test {

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto event = Event::create();
        ASSERT_NE(event, nullptr);
        shared = std::make_shared<CaptureShared>(std::move(event));
        auto [sender, receiver] = make_channel<CaptureEvent>();
        events = std::move(receiver);
        CallbackClocks clocks;
        clocks.monotonic = [this] { return clock; };
        clocks.counter = [this] { return counter; };
        callback = std::make_shared<ReaderCallback>(shared, std::move(sender), std::move(clocks));
        reader = std::make_shared<fixture::Reader>();
        // An odd width makes row rounding visible: YUY2 stores pixels in pairs of 4 bytes, so 5
        // pixels take 3 pairs, 12 bytes and not 10.
        callback->set_format(yuy2_format(5, 3));
        callback->attach_reader(reader);
    }

    static StreamFormat yuy2_format(std::uint32_t width, std::uint32_t height) {
        StreamFormat format;
        format.width = width;
        format.height = height;
        format.subtype = SourceSubtype::Yuy2;
        return format;
    }
    static MediaType media_type(const Guid& subtype, std::uint32_t width, std::uint32_t height) {
        MediaType type;
        type.major_type = media_type_video;
        type.subtype = subtype;
        type.frame_size = pack_pair(width, height);
        return type;
    }
    // In a 3×12 picture no value repeats, because each row has its own remainder modulo 3, so a
    // swapped or shifted row shows.
    static std::uint8_t byte(std::size_t y, std::size_t x) { return static_cast<std::uint8_t>(7 * y + 3 * x + 1); }
    // `rows` packed rows of `row` bytes, top first.
    static std::vector<std::uint8_t> packed_rows(std::size_t row, std::size_t rows) {
        std::vector<std::uint8_t> out;
        for (std::size_t y = 0; y < rows; ++y) {
            for (std::size_t x = 0; x < row; ++x) out.push_back(byte(y, x));
        }
        return out;
    }
    // A plain buffer of 12-byte rows at `pitch`; bottom-up when order < 0.
    static fixture::Buffer packed_buffer(std::size_t pitch, std::size_t rows, int order) {
        fixture::Buffer buffer;
        // The filler lies above the picture values, which end at 48 for three rows, so padding
        // copied by mistake shows.
        buffer.memory.assign(pitch * rows, 0xEE);
        for (std::size_t y = 0; y < rows; ++y) {
            // With order < 0, three rows at pitch 16 put the top row at offset 32 and the last row
            // at 0.
            const std::size_t at = order < 0 ? rows - 1 - y : y;
            for (std::size_t x = 0; x < 12 && x < pitch; ++x) buffer.memory[at * pitch + x] = byte(y, x);
        }
        return buffer;
    }

    void answer(fixture::Sample* sample, std::uint32_t flags = 0, Hresult status = hr_ok) {
        callback->on_read_sample(status, 0, flags, sample);
    }
    std::vector<CaptureEvent> drain() {
        std::vector<CaptureEvent> out;
        while (std::optional<CaptureEvent> event = events.try_receive()) out.push_back(std::move(*event));
        return out;
    }
    CaptureStatus status() { return shared->status().snapshot(); }

    std::shared_ptr<CaptureShared> shared;
    Receiver<CaptureEvent> events;
    std::shared_ptr<ReaderCallback> callback;
    std::shared_ptr<fixture::Reader> reader;
    TimePoint clock{};
    std::int64_t counter = 1;
};

} // namespace ls::test

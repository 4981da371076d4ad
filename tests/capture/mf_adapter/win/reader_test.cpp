// The asynchronous source reader of the Windows route over AVI files the test
// writes itself: format listing and negotiation, the COM callback, the buffer
// locks and the delivery through ReaderCallback into CaptureShared.

#include "avi_file.h"
#include "base/channel.h"
#include "base/event.h"
#include "capture/capture_shared.h"
#include "capture/formats.h"
#include "capture/reader_callback.h"
#include "capture/win/mf_objects.h"
#include "mf_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

namespace ls::win {
namespace {

using namespace std::chrono_literals;

// Generous: the machine is shared and Wine starts its media pipeline slowly.
constexpr auto patience = 60s;

constexpr std::uint32_t frame_count = 6;

// Luma of pixel (x, y) in frame k; frame k's first byte names it.
std::uint8_t luma(std::uint32_t x, std::uint32_t y, std::uint32_t k) {
    return static_cast<std::uint8_t>(16 + (x * 3 + y * 5 + k * 29) % 220);
}
std::uint8_t chroma_u(std::uint32_t k) { return static_cast<std::uint8_t>(60 + 12 * k); }
std::uint8_t chroma_v(std::uint32_t k) { return static_cast<std::uint8_t>(200 - 12 * k); }

// Packed YUY2 rows, top first.
std::vector<std::uint8_t> yuy2_frame(std::uint32_t w, std::uint32_t h, std::uint32_t k) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; x += 2) {
            out.push_back(luma(x, y, k));
            out.push_back(chroma_u(k));
            out.push_back(luma(x + 1, y, k));
            out.push_back(chroma_v(k));
        }
    }
    return out;
}

// B, G, R of pixel (x, y) (top-left origin) in frame k.
std::array<std::uint8_t, 3> rgb(std::uint32_t x, std::uint32_t y, std::uint32_t k) {
    return {static_cast<std::uint8_t>(x * 4 + k), static_cast<std::uint8_t>(y * 9 + 1),
            static_cast<std::uint8_t>(250 - 30 * k)};
}
// A 32-bit DIB: the bottom row first in memory.
std::vector<std::uint8_t> dib_frame(std::uint32_t w, std::uint32_t h, std::uint32_t k) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint32_t y = h - 1 - row;
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto c = rgb(x, y, k);
            out.insert(out.end(), c.begin(), c.end());
            out.push_back(0);
        }
    }
    return out;
}

test::AviVideo video_of(test::AviPixels pixels, std::uint32_t w, std::uint32_t h) {
    test::AviVideo video;
    video.pixels = pixels;
    video.width = w;
    video.height = h;
    video.fps = 30;
    for (std::uint32_t k = 0; k < frame_count; ++k)
        video.frames.push_back(pixels == test::AviPixels::Yuy2 ? yuy2_frame(w, h, k) : dib_frame(w, h, k));
    return video;
}

// One reader over one file, with the program's own ReaderCallback behind the
// COM callback.
class FileCapture {
public:
    FileCapture(test::AviPixels pixels, std::uint32_t w, std::uint32_t h)
        : file_(L".avi"), shared_(std::make_shared<CaptureShared>(Event::create())) {
        if (!test::write_avi(file_.path(), video_of(pixels, w, h))) return;
        Opened<MediaSource> source = test::platform().open_file_source(file_.path());
        source_hr = source.hr;
        source_ = source.object;
        if (!source_) return;
        auto [sender, receiver] = make_channel<CaptureEvent>();
        events_ = std::move(receiver);
        callback_ = std::make_shared<ReaderCallback>(shared_, std::move(sender));
        Opened<SourceReader> reader = test::platform().create_reader(*source_, callback_);
        reader_hr = reader.hr;
        reader_ = reader.object;
    }
    ~FileCapture() {
        // As the capture thread stops a run: reader out of the callback first.
        if (callback_) callback_->detach_reader();
        if (reader_) reader_->flush();
        if (source_) source_->shutdown();
    }

    bool ready() const { return reader_ != nullptr; }
    SourceReader& reader() { return *reader_; }
    CaptureShared& shared() { return *shared_; }

    // Sets the format and the reader into the callback and asks for the first
    // sample, as the capture thread does after negotiating.
    Hresult start(const StreamFormat& format) {
        callback_->set_format(format);
        callback_->attach_reader(reader_);
        return reader_->read_sample();
    }

    // Frames as they come until the reader reports the end of the file (the
    // slot keeps only the newest, so early ones may be replaced unseen).
    struct Run {
        std::vector<CapturedFrame> frames;
        bool ended = false;
        std::optional<Hresult> read_error;
    };
    Run collect() {
        Run run;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!run.ended && !run.read_error && std::chrono::steady_clock::now() < deadline) {
            shared_->frame_event().wait(50ms);
            if (auto frame = shared_->take()) run.frames.push_back(std::move(*frame));
            while (auto event = events_.try_receive()) {
                if (std::holds_alternative<capture_event::StreamEnded>(*event)) run.ended = true;
                if (const auto* e = std::get_if<capture_event::ReadError>(&*event)) run.read_error = e->hr;
            }
        }
        // The last frame is published before the end is reported.
        if (auto frame = shared_->take()) run.frames.push_back(std::move(*frame));
        return run;
    }

    Hresult source_hr = hr_ok;
    Hresult reader_hr = hr_ok;

private:
    test::ScratchFile file_;
    std::shared_ptr<CaptureShared> shared_;
    std::shared_ptr<MediaSource> source_;
    Receiver<CaptureEvent> events_;
    std::shared_ptr<ReaderCallback> callback_;
    std::shared_ptr<SourceReader> reader_;
};

#define ASSERT_READY(capture)                                                                       \
    ASSERT_TRUE((capture).ready()) << "source " << hresult_text((capture).source_hr) << ", reader " \
                                   << hresult_text((capture).reader_hr)

// The frame number a delivered frame carries, checked against every byte the
// file holds for it; nothing when the content matches no frame.
using FrameCheck = std::optional<std::uint32_t> (*)(const CapturedFrame&);

std::optional<std::uint32_t> yuy2_frame_number(const CapturedFrame& frame) {
    for (std::uint32_t k = 0; k < frame_count; ++k)
        if (frame.pixels == yuy2_frame(frame.width, frame.height, k)) return k;
    return std::nullopt;
}

// NV12 from a YUY2 source: the luma plane is the source's; the chroma of each
// frame is constant, so any 4:2:2 to 4:2:0 filter keeps it exactly.
std::optional<std::uint32_t> nv12_frame_number(const CapturedFrame& frame) {
    const std::uint32_t w = frame.width, h = frame.height;
    for (std::uint32_t k = 0; k < frame_count; ++k) {
        std::vector<std::uint8_t> expected;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) expected.push_back(luma(x, y, k));
        for (std::uint32_t y = 0; y < (h + 1) / 2; ++y)
            for (std::uint32_t x = 0; x < (w + 1) / 2; ++x) {
                expected.push_back(chroma_u(k));
                expected.push_back(chroma_v(k));
            }
        if (frame.pixels == expected) return k;
    }
    return std::nullopt;
}

// BGRA, top row first; the fourth byte of RGB32 carries nothing. Wine 10
// delivers the top row first like Windows. Wine 8's file source handed out the
// DIB rows bottom-up without saying so (no default stride on the type, no
// negative pitch), so there the picture arrived upside down; the rows must
// still be the file's, complete and in frame order.
std::optional<std::uint32_t> bgra_frame_number(const CapturedFrame& frame) {
    const std::uint32_t w = frame.width, h = frame.height;
    if (frame.pixels.size() != std::size_t{w} * h * 4) return std::nullopt;
    const int wine = test::wine_major_version();
    const bool upside_down = wine > 0 && wine < 10;
    for (std::uint32_t k = 0; k < frame_count; ++k) {
        bool same = true;
        for (std::uint32_t y = 0; y < h && same; ++y)
            for (std::uint32_t x = 0; x < w && same; ++x) {
                const auto c = rgb(x, upside_down ? h - 1 - y : y, k);
                const std::size_t at = (std::size_t{y} * w + x) * 4;
                same = std::equal(c.begin(), c.end(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(at));
            }
        if (same) return k;
    }
    return std::nullopt;
}

void expect_whole_file_delivered(FileCapture::Run& run, PixelFormat format, std::uint32_t w, std::uint32_t h,
                                 FrameCheck check) {
    ASSERT_FALSE(run.read_error) << hresult_text(*run.read_error);
    EXPECT_TRUE(run.ended) << "no end of stream reported";
    ASSERT_FALSE(run.frames.empty());
    std::optional<std::uint32_t> previous;
    for (const CapturedFrame& frame : run.frames) {
        EXPECT_EQ(frame.format, format);
        EXPECT_EQ(frame.width, w);
        EXPECT_EQ(frame.height, h);
        EXPECT_EQ(frame.pixels.size(), frame_size(format, w, h));
        EXPECT_NE(frame.arrival, 0);
        const std::optional<std::uint32_t> k = check(frame);
        ASSERT_TRUE(k.has_value()) << "a frame whose content is none of the file's";
        if (previous) {
            EXPECT_GT(*k, *previous) << "frames out of order or repeated";
        }
        previous = k;
    }
    EXPECT_EQ(previous, frame_count - 1) << "the last frame of the file never arrived";
}

struct NativeCase {
    const char* name;
    test::AviPixels pixels;
    std::uint32_t width;
    std::uint32_t height;
    SourceSubtype subtype;
    PixelFormat delivered;
    FrameCheck check;
};

std::ostream& operator<<(std::ostream& out, const NativeCase& c) { return out << c.name; }

class NativeDelivery : public ::testing::TestWithParam<NativeCase> {};

// The path of a device offering a directly usable type: list, choose, apply,
// read back, and every delivered frame is a picture of the file.
TEST_P(NativeDelivery, NegotiatedFormatDeliversTheFilesFramesInOrder) {
    const NativeCase c = GetParam();
    FileCapture capture(c.pixels, c.width, c.height);
    ASSERT_READY(capture);

    const std::vector<NativeFormat> formats = list_native_formats(capture.reader());
    ASSERT_FALSE(formats.empty());
    const auto offered = std::find_if(formats.begin(), formats.end(), [&](const NativeFormat& f) {
        return classify_subtype(f.subtype) == c.subtype && f.width == c.width && f.height == c.height;
    });
    ASSERT_NE(offered, formats.end()) << "the file's own format is not listed";
    EXPECT_DOUBLE_EQ(offered->rate(), 30.0);

    const ApplyResult applied = apply_format(capture.reader(), *offered, std::nullopt, false);
    ASSERT_TRUE(applied.ok()) << applied.failure.text;
    EXPECT_FALSE(applied.applied->converted);
    const StreamFormat& stream = applied.applied->stream;
    EXPECT_EQ(stream.subtype, c.subtype);
    EXPECT_EQ(stream.width, c.width);
    EXPECT_EQ(stream.height, c.height);
    EXPECT_EQ(stream.color.matrix, Matrix::Bt601); // nothing stated, below 720 lines
    EXPECT_EQ(stream.color.full_range, c.subtype == SourceSubtype::Rgb32);

    ASSERT_TRUE(succeeded(capture.start(stream)));
    FileCapture::Run run = capture.collect();
    expect_whole_file_delivered(run, c.delivered, c.width, c.height, c.check);
    for (const CapturedFrame& frame : run.frames) EXPECT_EQ(frame.color, stream.color);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NativeDelivery,
    ::testing::Values(
        NativeCase{"yuy2", test::AviPixels::Yuy2, 64, 48, SourceSubtype::Yuy2, PixelFormat::Yuy2, &yuy2_frame_number},
        NativeCase{"rgb32_bottom_up", test::AviPixels::Rgb32, 40, 30, SourceSubtype::Rgb32, PixelFormat::Bgra,
                   &bgra_frame_number}),
    [](const auto& p) { return std::string(p.param.name); });

// The converting fallback: a type built from scratch (no origin) asks the
// reader for NV12, and frames arrive as NV12 of the file's picture.
TEST(ConvertedDelivery, Nv12RequestedFromAYuy2File) {
    constexpr std::uint32_t w = 64, h = 48;
    FileCapture capture(test::AviPixels::Yuy2, w, h);
    ASSERT_READY(capture);

    MediaType request;
    request.major_type = media_type_video;
    request.subtype = fourcc_subtype(fourcc('N', 'V', '1', '2'));
    request.frame_size = pack_pair(w, h);
    ASSERT_TRUE(succeeded(capture.reader().set_current_type(request).hr));
    const StreamFormat stream = read_current_format(capture.reader());
    ASSERT_TRUE(stream.valid());
    EXPECT_EQ(stream.subtype, SourceSubtype::Nv12);
    EXPECT_EQ(stream.width, w);
    EXPECT_EQ(stream.height, h);

    ASSERT_TRUE(succeeded(capture.start(stream)));
    FileCapture::Run run = capture.collect();
    expect_whole_file_delivered(run, PixelFormat::Nv12, w, h, &nv12_frame_number);
}

// What one sample looked like through the port's sample and buffer objects.
struct SampleView {
    bool answered = false;
    Hresult status = hr_ok;
    std::uint32_t flags = 0;
    bool had_sample = false;
    bool had_buffer = false;
    bool has_2d = false;
    Hresult lock_2d_hr = hr_ok;
    std::int32_t pitch = 0;
    std::vector<std::uint8_t> rows_2d; // the picture rows read through the 2D lock
    bool first_row_in_lock = false;
    Hresult lock_hr = hr_ok;
    std::vector<std::uint8_t> plain; // the bytes of the plain lock
    Hresult relock_hr = hr_ok;
};

// Looks at the first answer only and requests nothing more.
class InspectingHandler : public ReadSampleHandler {
public:
    InspectingHandler(std::size_t row_bytes, std::uint32_t rows) : row_bytes_(row_bytes), rows_(rows) {}

    void on_read_sample(Hresult status, std::uint32_t, std::uint32_t flags, MediaSample* sample) override {
        SampleView view;
        view.answered = true;
        view.status = status;
        view.flags = flags;
        view.had_sample = sample != nullptr;
        if (MediaBuffer* buffer = sample ? sample->contiguous_buffer() : nullptr) {
            view.had_buffer = true;
            view.has_2d = buffer->has_2d();
            if (view.has_2d) {
                Locked2D locked;
                view.lock_2d_hr = buffer->lock_2d(locked);
                if (succeeded(view.lock_2d_hr)) {
                    view.pitch = locked.pitch;
                    const std::uint8_t* end = locked.start + locked.length;
                    view.first_row_in_lock = locked.first_row >= locked.start && locked.first_row < end;
                    for (std::uint32_t y = 0; y < rows_ && view.first_row_in_lock; ++y) {
                        const std::uint8_t* row = locked.first_row + static_cast<std::ptrdiff_t>(y) * locked.pitch;
                        if (row < locked.start || row + row_bytes_ > end) break;
                        view.rows_2d.insert(view.rows_2d.end(), row, row + row_bytes_);
                    }
                    buffer->unlock_2d();
                    buffer->unlock_2d(); // a second unlock must not unbalance the buffer
                }
            }
            LockedPlain plain;
            view.lock_hr = buffer->lock(plain);
            if (succeeded(view.lock_hr)) {
                view.plain.assign(plain.data, plain.data + plain.length);
                // Still locked: a second lock through the same object is refused.
                LockedPlain again;
                view.relock_hr = buffer->lock(again);
                if (succeeded(view.relock_hr)) buffer->unlock();
                buffer->unlock();
            }
        }
        std::lock_guard lock(mutex_);
        if (!view_.answered) view_ = std::move(view);
        ready_.notify_all();
    }

    std::optional<SampleView> wait() {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, patience, [&] { return view_.answered; })) return std::nullopt;
        return view_;
    }

private:
    const std::size_t row_bytes_;
    const std::uint32_t rows_;
    std::mutex mutex_;
    std::condition_variable ready_;
    SampleView view_;
};

TEST(SampleBuffers, LocksShowTheFirstFrameAndStayBalanced) {
    constexpr std::uint32_t w = 64, h = 48;
    const test::ScratchFile file(L".avi");
    ASSERT_TRUE(test::write_avi(file.path(), video_of(test::AviPixels::Yuy2, w, h)));
    Opened<MediaSource> source = test::platform().open_file_source(file.path());
    ASSERT_NE(source.object, nullptr) << hresult_text(source.hr);
    auto handler = std::make_shared<InspectingHandler>(std::size_t{w} * 2, h);
    Opened<SourceReader> reader = test::platform().create_reader(*source.object, handler);
    ASSERT_NE(reader.object, nullptr) << hresult_text(reader.hr);

    MediaType request;
    request.major_type = media_type_video;
    request.subtype = fourcc_subtype(fourcc('Y', 'U', 'Y', '2'));
    request.frame_size = pack_pair(w, h);
    ASSERT_TRUE(succeeded(reader.object->set_current_type(request).hr));
    ASSERT_TRUE(succeeded(reader.object->read_sample()));
    const std::optional<SampleView> view = handler->wait();
    reader.object->flush();
    source.object->shutdown();

    ASSERT_TRUE(view.has_value()) << "no answer";
    ASSERT_TRUE(succeeded(view->status)) << hresult_text(view->status);
    ASSERT_TRUE(view->had_sample);
    ASSERT_TRUE(view->had_buffer);
    const std::vector<std::uint8_t> first = yuy2_frame(w, h, 0);
    if (view->has_2d) {
        ASSERT_TRUE(succeeded(view->lock_2d_hr)) << hresult_text(view->lock_2d_hr);
        EXPECT_TRUE(view->first_row_in_lock);
        EXPECT_EQ(view->rows_2d, first);
    }
    ASSERT_TRUE(succeeded(view->lock_hr)) << hresult_text(view->lock_hr);
    EXPECT_TRUE(failed(view->relock_hr));
    // The plain lock shows the same rows: packed, or at the 2D pitch when the
    // buffer has one (YUY2 has no bottom-up form).
    const std::size_t row = std::size_t{w} * 2;
    const std::size_t step = view->has_2d && view->pitch > 0 ? static_cast<std::size_t>(view->pitch) : row;
    ASSERT_GE(view->plain.size(), step * (h - 1) + row);
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto at = static_cast<std::ptrdiff_t>(y * step);
        EXPECT_TRUE(std::equal(first.begin() + static_cast<std::ptrdiff_t>(y * row),
                               first.begin() + static_cast<std::ptrdiff_t>((y + 1) * row), view->plain.begin() + at))
            << "row " << y;
    }
}

} // namespace
} // namespace ls::win

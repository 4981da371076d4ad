#include "capture/reader_callback.h"

#include "capture/formats.h"
#include "capture/sample_copy.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace ls {

std::optional<bool> sample_interlace(const StreamFormat& format, const MediaSample& sample) {
    if (!format.per_sample_interlace) return format.color.interlaced;
    if (sample.interlaced_attr() != std::optional<std::uint32_t>(1)) return std::nullopt;
    // Interlaced: top field first unless the sample says bottom first.
    return sample.bottom_field_first_attr() != std::optional<std::uint32_t>(1);
}

ReaderCallback::ReaderCallback(std::shared_ptr<CaptureShared> shared, Sender<CaptureEvent> events,
                               CallbackClocks clocks)
    : shared_(std::move(shared)), events_(std::move(events)), clocks_(std::move(clocks)) {
    statistics_.lock()->restart(clocks_.monotonic());
}

void ReaderCallback::set_format(const StreamFormat& format) { *format_.lock() = format; }

StreamFormat ReaderCallback::format() { return format_.snapshot(); }

void ReaderCallback::attach_reader(std::shared_ptr<SourceReader> reader) { *reader_.lock() = std::move(reader); }

std::shared_ptr<SourceReader> ReaderCallback::detach_reader() {
    std::shared_ptr<SourceReader> out;
    out.swap(*reader_.lock());
    return out;
}

void ReaderCallback::on_read_sample(Hresult status, std::uint32_t /*stream_index*/, std::uint32_t flags,
                                    MediaSample* sample) {
    if (failed(status)) {
        notify(capture_event::ReadError{status});
        return;
    }
    if ((flags & (stream_flag::error | stream_flag::end_of_stream)) != 0) {
        notify(capture_event::StreamEnded{});
        return;
    }
    // Running out of memory costs this sample, never the request chain: a
    // stream that stops here would not be noticed by anything else.
    try {
        if ((flags & stream_flag::current_media_type_changed) != 0) adopt_changed_type();
        if (sample != nullptr) deliver(*sample);
    } catch (const std::exception&) {
    }
    request_next();
}

void ReaderCallback::adopt_changed_type() {
    std::optional<MediaType> type;
    {
        auto reader = reader_.lock();
        if (*reader) type = (*reader)->current_type();
    }
    if (!type) return;
    const StreamFormat changed = read_stream_format(*type);
    if (!changed.valid()) return;
    set_format(changed);

    // Published before the first frame of the new type, so whoever sees that
    // frame (window sizing, field pacing, menu, overlay) also sees its format.
    const std::optional<NativeFormat> in_effect = read_native_format(*type, 0);
    auto status = shared_->status().lock();
    if (in_effect) {
        NativeFormat current = status->current.value_or(*in_effect);
        current.width = in_effect->width;
        current.height = in_effect->height;
        current.fps_num = in_effect->fps_num;
        current.fps_den = in_effect->fps_den;
        // A converting reader states its output subtype; the device's own
        // subtype, which the menu shows, is still the one it converts from.
        if (!status->converted) {
            current.subtype = in_effect->subtype;
            current.hdr = in_effect->hdr;
        }
        const auto listed = std::find_if(status->formats.begin(), status->formats.end(), [&](const NativeFormat& f) {
            return f.subtype == current.subtype && f.width == current.width && f.height == current.height &&
                   f.fps_num == current.fps_num && f.fps_den == current.fps_den;
        });
        if (listed != status->formats.end()) current.index = listed->index;
        status->current = current;
    }
    status->current_color = changed.color;
}

void ReaderCallback::notify(CaptureEvent event) {
    try {
        events_.send(std::move(event));
    } catch (const std::exception&) {
        // Out of memory in the channel; the capture thread's retries take over.
    }
}

void ReaderCallback::deliver(MediaSample& sample) {
    const std::int64_t arrival = clocks_.counter();
    const StreamFormat format = format_.snapshot();
    const std::optional<SampleLayout> layout = sample_layout(format.subtype, format.width, format.height);
    if (!layout || layout->expected == 0) return;

    std::vector<std::uint8_t> pixels = shared_->get_buffer();
    pixels.reserve(layout->expected);
    const std::optional<bool> interlaced = sample_interlace(format, sample);

    std::size_t copied = 0;
    if (MediaBuffer* buffer = sample.contiguous_buffer()) {
        if (buffer->has_2d()) {
            Locked2D locked;
            if (succeeded(buffer->lock_2d(locked))) {
                copied = copy_sample(format.subtype, format.width, format.height, locked_view(locked), pixels);
                buffer->unlock_2d();
            }
        } else {
            LockedPlain locked;
            if (succeeded(buffer->lock(locked))) {
                // Plain buffers carry no pitch: the format's default stride, or
                // packed rows when the format states none.
                std::int64_t pitch = format.stride;
                if (pitch == 0) pitch = static_cast<std::int64_t>(layout->luma_row);
                if (pitch <= std::numeric_limits<std::int32_t>::max()) {
                    const LockedView view = locked_view(locked, static_cast<std::int32_t>(pitch), format.height);
                    copied = copy_sample(format.subtype, format.width, format.height, view, pixels);
                }
                buffer->unlock();
            }
        }
    }
    if (copied != layout->expected) {
        // A bad sample: the buffer goes back for the next one.
        shared_->return_buffer(std::move(pixels));
        return;
    }

    count_frame(format, interlaced);
    CapturedFrame frame;
    frame.pixels = std::move(pixels);
    frame.arrival = arrival;
    frame.color = format.color;
    frame.color.interlaced = interlaced;
    frame.width = format.width;
    frame.height = format.height;
    frame.format = layout->format;
    shared_->publish(std::move(frame));
}

void ReaderCallback::count_frame(const StreamFormat& format, const std::optional<bool>& interlaced) {
    const TimePoint now_time = clocks_.monotonic();
    const std::optional<double> fps = statistics_.lock()->count(now_time);
    if (!fps) return;
    ColorInfo color = format.color;
    color.interlaced = interlaced;
    auto status = shared_->status().lock();
    status->measured_fps = *fps;
    status->current_color = color;
}

void ReaderCallback::request_next() {
    Hresult hr = hr_ok;
    {
        auto reader = reader_.lock();
        if (!*reader) return;
        hr = (*reader)->read_sample();
    }
    if (failed(hr)) notify(capture_event::ReadError{hr});
}

} // namespace ls

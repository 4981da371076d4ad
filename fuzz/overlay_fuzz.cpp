// The overlay's lines built from random status blocks: the capture status, the
// sound status and the state fields, as the render thread reads them. Besides
// not crashing: at most three lines, every text valid UTF-8, every opacity in
// 0…1, and the colour line valid UTF-8 in both languages.
//
// Input: a stream of bytes read field by field (numbers little-endian, strings
// as a length byte and that many bytes, taken as UTF-8 when they are and as
// Latin-1 otherwise, as the platform's names always reach us converted); a
// short input reads as zeros.

#include "base/utf.h"
#include "render/overlay.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return (byte() & 1) != 0; }
    template <class T>
    T number() {
        std::uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = byte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    template <class E>
    E pick(int count) { return static_cast<E>(byte() % count); }
    std::string text() {
        const std::size_t length = byte();
        std::string raw;
        for (std::size_t i = 0; i < length; ++i) raw += static_cast<char>(byte());
        if (ls::is_valid_utf8(raw)) return raw;
        std::string latin1;
        for (const char byte_read : raw) {
            const auto c = static_cast<unsigned char>(byte_read);
            if (c < 0x80) {
                latin1 += static_cast<char>(c);
            } else {
                latin1 += static_cast<char>(0xC0 | (c >> 6));
                latin1 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return latin1;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

ls::NativeFormat format(Input& in) {
    ls::NativeFormat f;
    f.subtype = ls::fourcc_subtype(in.number<std::uint32_t>());
    f.width = in.number<std::uint32_t>();
    f.height = in.number<std::uint32_t>();
    f.fps_num = in.number<std::uint32_t>();
    f.fps_den = in.number<std::uint32_t>();
    f.index = in.number<std::uint32_t>();
    f.hdr = in.byte();
    return f;
}

ls::SoundEndpoint endpoint(Input& in) {
    ls::SoundEndpoint e;
    e.id = in.text();
    e.name = in.text();
    return e;
}

ls::TimePoint time_at(Input& in) {
    // Within about ±35 minutes of an hour after the clock's origin.
    return ls::TimePoint{} + std::chrono::hours(1) + std::chrono::milliseconds(in.number<std::int32_t>() / 1000);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ls;
    Input in(data, size);
    const Language language = in.flag() ? Language::English : Language::German;

    CaptureShared capture(Event::create());
    {
        auto st = capture.status().lock();
        if (in.flag()) st->device = CaptureDevice{in.text(), in.text()};
        const auto kind = in.pick<CaptureState::Kind>(6);
        st->state = kind == CaptureState::Kind::Failed ? CaptureState::failed(in.text()) : CaptureState{kind, {}};
        if (in.flag()) {
            const auto direct = in.pick<DirectStatus::Kind>(7);
            if (direct == DirectStatus::Kind::No)
                st->direct = DirectStatus::no(in.pick<DirectReason>(6));
            else if (direct == DirectStatus::Kind::Failed)
                st->direct = DirectStatus::failed(in.text());
            else
                st->direct = DirectStatus::of(direct);
        }
        st->latency_present = in.number<std::uint32_t>();
        st->latency_ms = in.number<float>();
        if (in.flag()) st->signal = Signal{in.number<double>(), in.number<std::uint32_t>(), in.number<std::uint32_t>(), in.flag()};
        st->signal_state = in.byte();
        if (in.flag()) st->current = format(in);
        for (int n = in.byte() % 4; n > 0; --n) st->formats.push_back(format(in));
        st->measured_fps = in.number<double>();
        st->converted = in.flag();
    }

    SoundShared sound(in.number<float>(), in.flag());
    {
        auto st = sound.status().lock();
        if (in.flag()) st->source = endpoint(in);
        if (in.flag()) st->output = endpoint(in);
        const auto kind = in.pick<SoundStatus::Kind>(5);
        st->status = kind == SoundStatus::Kind::Error ? SoundStatus::error(in.text()) : SoundStatus::of(kind);
        st->buffer_ms = in.number<float>();
    }

    Settings settings;
    settings.info = in.flag();
    const TimePoint hint_until = time_at(in);
    SharedState state(settings, hint_until, Event::create());
    {
        auto st = state.state().lock();
        st->device_label = in.text();
        if (in.flag()) st->notice = Notice{in.text(), time_at(in)};
        st->refresh_hz = in.number<double>();
        st->sharp = in.flag();
        st->range = in.pick<RangeChoice>(3);
        st->matrix = in.pick<Matrix>(4);
        st->hdr = in.pick<Transfer>(4);
        st->deinterlace = in.pick<DeinterlaceChoice>(4);
        st->aspect = in.pick<AspectChoice>(6);
        st->tearing = in.flag();
        st->fullscreen = in.flag();
        st->colour_text = in.text();
        st->shown_fps = in.number<float>();
        st->delay_ms = in.number<float>();
    }

    OverlayBuilder builder(language);
    // Two builds from the same builder: the second reuses the first one's strings.
    for (int round = 0; round < 2; ++round) {
        const OverlayInputs inputs{in.flag(), signal_message(in.byte()), time_at(in)};
        const auto lines = builder.build(capture, state, sound, inputs);
        check(lines.size() <= 3);
        for (const OverlayLine& line : lines) {
            check(is_valid_utf8(line.text));
            check(line.opacity >= 0.0f && line.opacity <= 1.0f);
        }
    }

    ColourLine colour;
    colour.matrix = in.pick<Matrix>(4);
    colour.full_range = in.flag();
    colour.transfer = in.pick<Transfer>(4);
    colour.hdr_output = in.flag();
    colour.fields = in.flag();
    colour.choices = RenderChoices{in.flag(), in.pick<RangeChoice>(3), in.pick<Matrix>(4), in.pick<Transfer>(4),
                                   in.pick<DeinterlaceChoice>(4), in.pick<AspectChoice>(6)};
    std::string text;
    build_colour_text(text, colour, language);
    check(!text.empty() && is_valid_utf8(text));
    return 0;
}

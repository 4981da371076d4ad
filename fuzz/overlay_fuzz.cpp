// The overlay's lines built from random status blocks: the capture status, the
// sound status and the state fields, as the render thread reads them. Besides
// not crashing: at most three lines, every text valid UTF-8, every opacity in
// 0…1, and the colour line valid UTF-8 in both languages.
//
// Input: read field by field (fuzz_input.h).

#include "base/utf.h"
#include "fuzz_input.h"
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

using fuzz::check;
using fuzz::endpoint;
using fuzz::format;
using fuzz::Input;
using fuzz::time_at;

} // namespace

// Fills the three blocks that the overlay reads (capture, sound, state), each in a scope of its
// own, then builds the lines twice and the colour text once. The order of the reads is the input
// format: moving one shifts the meaning of every byte after it, and saved inputs then build
// something else.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ls;
    Input in(data, size);
    const Language language = in.flag() ? Language::English : Language::German;

    CaptureShared capture(Event::create());
    {
        // The lock lasts until the end of this scope, so it is gone before builder.build is handed
        // the same block.
        auto st = capture.status().lock();
        if (in.flag()) st->device = CaptureDevice{in.text(), in.text()};
        const auto kind = in.pick<CaptureState::Kind>(6);
        // Only a failed state takes a text from the input; the other kinds get an empty one and
        // consume no further bytes.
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
        // Taken as raw bits, like the other floating-point fields here, so the text formatting
        // also meets infinities, huge values and values that are no number.
        st->latency_ms = in.number<float>();
        if (in.flag()) st->signal = Signal{in.number<double>(), in.number<std::uint32_t>(), in.number<std::uint32_t>(), in.flag()};
        // Any of the 256 values may turn up, not just those with a meaning.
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
    // This end time, the notice's time and the time passed to each build all come from the same
    // window of about 70 minutes, so either may lie before or after the time of the build.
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
        // Each round reads fresh inputs while the three shared blocks stay as they are, so the
        // second build differs from the first only through these values and what the builder kept.
        const OverlayInputs inputs{in.flag(), signal_message(in.byte()), time_at(in)};
        const auto lines = builder.build(capture, state, sound, inputs);
        check(lines.size() <= 3);
        for (const OverlayLine& line : lines) {
            check(is_valid_utf8(line.text));
            // Written as two comparisons that must hold, so an opacity that is no number fails as
            // well: every comparison with it is false.
            check(line.opacity >= 0.0f && line.opacity <= 1.0f);
        }
    }

    // The colour line is built directly from its own random fields and takes nothing from the
    // blocks above. One input covers one language, the one chosen by its first byte.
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
    // Unlike the overlay's lines, of which there may be none, this text must not be empty for any
    // combination of fields.
    check(!text.empty() && is_valid_utf8(text));
    return 0;
}

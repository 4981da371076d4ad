/*
 * Composes the overlay text shown over the picture. Each build first copies the capture status
 * into members, then works under the state lock through status_line, info_block and
 * hint_or_notice, which take slots from next_line in that order. The returned span points into the
 * builder's own array, so the next build overwrites it. The colour line takes a separate path:
 * build_colour_text formats it, publish_colour_text stores it in the shared state, and info_block
 * picks it up from there.
 */
#include "render/overlay.h"

#include "capture/formats.h"
#include "render/text_append.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ls {

std::optional<TextKey> signal_message(std::uint8_t signal_state) {
    switch (signal_state) {
    case 0: return TextKey::status_no_signal;
    case 1: return TextKey::status_signal_unsupported;
    case 2: return TextKey::status_detecting;
    default: return std::nullopt;
    }
}

void build_colour_text(std::string& out, const ColourLine& line, Language language) {
    out.clear();
    out.append(text(TextKey::overlay_colour, language));
    out.append(": ");
    // A matrix still set to Auto would be printed as BT.709, the same fallback matrix_id uses.
    out.append(line.matrix == Matrix::Bt2020 ? "BT.2020" : line.matrix == Matrix::Bt601 ? "BT.601" : "BT.709");
    out.append(" · ");
    out.append(text(line.full_range ? TextKey::overlay_full : TextKey::overlay_limited, language));
    out.append(" · ");
    const bool hdr = line.transfer == Transfer::Pq || line.transfer == Transfer::Hlg;
    out.append(text(line.transfer == Transfer::Pq    ? TextKey::label_hdr10
                    : line.transfer == Transfer::Hlg ? TextKey::label_hlg
                                                     : TextKey::label_sdr,
                    language));
    // How HDR reaches the screen is mentioned for PQ and HLG alone; for SDR, hdr_output has no
    // effect on the text.
    if (hdr) {
        out.append(" · ");
        out.append(text(line.hdr_output ? TextKey::overlay_hdr_on_hdr : TextKey::overlay_hdr_mapped, language));
    }
    if (line.fields) {
        out.append(" · ");
        out.append(text(TextKey::overlay_fields, language));
    }
    const RenderChoices& c = line.choices;
    // One fixed choice among the four is enough for the suffix, even when it equals what Auto
    // would have resolved to.
    if (c.matrix != Matrix::Auto || c.range != RangeChoice::Auto || c.hdr != Transfer::Auto ||
        c.deinterlace != DeinterlaceChoice::Auto) {
        out.append(" (");
        out.append(text(TextKey::overlay_set, language));
        out.append(")");
    }
}

// Takes the state lock itself, so it must not be called from within code that already holds it,
// such as the steps of build.
void publish_colour_text(SharedState& state, const std::string& text) {
    auto fields = state.state().lock();
    if (fields->colour_text != text) fields->colour_text = text;
}

// Hands out the next slot with its defaults restored, since slots still hold the values of the
// previous build. Clearing the text rather than replacing the string lets its storage be reused.
// There is no bounds check: the three slots suffice because the status, the information block and
// the hint or notice each take at most one per build. A further kind of line needs a larger array.
OverlayLine& OverlayBuilder::next_line() {
    OverlayLine& line = lines_[count_++];
    line.text.clear();
    line.opacity = 1.0f;
    line.large = false;
    line.placement = Placement::TopLeft;
    return line;
}

std::span<const OverlayLine> OverlayBuilder::build(CaptureShared& capture, SharedState& state, SoundShared& sound,
                                                   const OverlayInputs& in) {
    // Resets the count alone; the old strings stay in their slots until next_line clears them.
    count_ = 0;
    {
        // The inner scope releases the capture lock before the state lock is taken, so the two are
        // never held together here. Later steps must read the copied members, not the capture
        // status.
        auto status = capture.status().lock();
        if (status->device) {
            device_name_ = status->device->name;
        } else {
            device_name_.clear();
        }
        state_ = status->state.kind;
        failure_ = status->state.text;
        current_ = status->current;
        signal_ = status->signal;
        direct_ = status->direct;
        latency_present_ = status->latency_present;
        latency_ms_ = status->latency_ms;
        measured_fps_ = status->measured_fps;
        converted_ = status->converted;
    }

    auto fields = state.state().lock();
    // A label in the shared state takes precedence over the device's own name. This must come
    // before status_line and info_block, which both print name_.
    name_ = fields->device_label.empty() ? device_name_ : fields->device_label;
    status_line(in);
    if (fields->info) info_block(*fields, sound);
    // Needs the state lock still held, because it may remove the notice from the shared fields.
    hint_or_notice(*fields, in.now);
    return {lines_.data(), count_};
}

// Adds at most one line. While frames arrive, Opening and Failed give way to the smaller signal
// message at the bottom, so a large centred text does not cover a running picture; NoDevice and
// Busy are centred regardless.
void OverlayBuilder::status_line(const OverlayInputs& in) {
    using Kind = CaptureState::Kind;
    const auto centred = [&](TextKey key, std::initializer_list<std::string_view> values) {
        OverlayLine& line = next_line();
        append_fill(line.text, text(key, language_), values);
        line.large = true;
        line.placement = Placement::Centre;
    };
    const auto signal_line = [&] {
        // Without live frames the signal message is dropped, so Starting and Running may show
        // nothing at all.
        if (!in.live || !in.signal_message) return;
        OverlayLine& line = next_line();
        line.text.append(text(*in.signal_message, language_));
        line.placement = Placement::BottomCentre;
    };
    switch (state_) {
    case Kind::NoDevice: centred(TextKey::status_no_device, {}); break;
    case Kind::Opening:
        if (in.live) {
            signal_line();
        } else {
            centred(TextKey::status_opening, {name_});
        }
        break;
    case Kind::Busy: centred(TextKey::status_busy, {name_}); break;
    case Kind::Failed:
        if (in.live) {
            signal_line();
        } else {
            centred(TextKey::status_open_failed, {name_, failure_});
        }
        break;
    case Kind::Starting:
    case Kind::Running: signal_line(); break;
    }
}

// Joins all information into one multi-line text in a single slot. Sections whose value is absent
// are left out, while the sound section is always written. The caller holds the state lock, which
// protects the fields read here.
void OverlayBuilder::info_block(StateFields& fields, SoundShared& sound) {
    OverlayLine& line = next_line();
    std::string& out = line.text;
    const auto new_line = [&] {
        // The break goes before a section, not after it, so a missing device name leaves no blank
        // first line and the text has no trailing break.
        if (!out.empty()) out.push_back('\n');
    };
    const Language lang = language_;

    if (!name_.empty()) out.append(name_);

    // The measured rate sits inside this section, so without a current format it is not shown
    // either.
    if (current_) {
        new_line();
        const NativeFormat& f = *current_;
        const std::string label = subtype_label(f.subtype); // a four-letter code: no allocation
        append_fill(out, "{} × {}  ·  {} Hz  ·  {}", {NumberText(f.width), NumberText(f.height),
                                                     NumberText(f.rate(), 2, lang), label});
        if (converted_) {
            out.append(" (");
            out.append(text(TextKey::overlay_converted, lang));
            out.append(")");
        }
        append_fill(out, "  ·  {} {}", {text(TextKey::overlay_measured, lang), NumberText(measured_fps_, 1, lang)});
    }

    if (signal_) {
        new_line();
        append_fill(out, "{}: {} × {}{} · {} Hz",
                    {text(TextKey::overlay_input, lang), NumberText(signal_->width), NumberText(signal_->height),
                     signal_->interlaced ? "i" : "p", NumberText(signal_->fps, 2, lang)});
    }

    if (direct_) {
        new_line();
        append_fill(out, "{}: ", {text(TextKey::overlay_capture, lang)});
        if (direct_->kind == DirectStatus::Kind::Direct) {
            out.append(text(TextKey::overlay_direct, lang));
            // A zero latency_present_ means the latency is left out instead of being printed as 0.
            if (latency_present_ != 0) {
                out.append(" · ");
                append_fill_all(out, text(TextKey::overlay_ready_after, lang), NumberText(latency_ms_, 1, lang));
            }
        } else {
            out.append(text(TextKey::overlay_via_windows, lang));
            out.append(" – ");
            const std::string_view reason = text(direct_status_text_key(*direct_), lang);
            // The Failed reason is filled with the status text; the other reasons are appended as
            // they are.
            if (direct_->kind == DirectStatus::Kind::Failed) {
                append_fill_all(out, reason, direct_->text);
            } else {
                out.append(reason);
            }
        }
    }

    if (!fields.colour_text.empty()) {
        new_line();
        out.append(fields.colour_text);
    }

    new_line();
    append_fill(out, "{}: ", {text(TextKey::overlay_sound, lang)});
    {
        // Nested inside the state lock: the one allowed order.
        auto s = sound.status().lock();
        using Kind = SoundStatus::Kind;
        switch (s->status.kind) {
        case Kind::Starting: out.append("…"); break;
        case Kind::Playing:
            // A missing source prints as an empty name and the buffer length still follows.
            append_fill(out, "{} · {} {} ms",
                        {s->source ? std::string_view(s->source->name) : std::string_view(),
                         text(TextKey::overlay_buffer, lang), NumberText(static_cast<double>(s->buffer_ms), 0, lang)});
            if (sound.muted()) {
                out.append(" · ");
                out.append(text(TextKey::notice_sound_off, lang));
            } else {
                // Rounding matters because a float volume of 0.35 is stored slightly below that
                // value and would truncate to 34; it shows as 35. The lower bound of 0 is applied
                // before the conversion, as turning a negative double into an unsigned integer is
                // undefined.
                const double percent = std::round(static_cast<double>(sound.volume()) * 100.0);
                append_fill(out, " · {} %", {NumberText(static_cast<std::uint64_t>(std::max(percent, 0.0)))});
            }
            break;
        case Kind::NoMatch: out.append(text(TextKey::overlay_no_sound_match, lang)); break;
        case Kind::Off: out.append(text(TextKey::overlay_sound_off_choice, lang)); break;
        case Kind::Error:
            out.append(text(TextKey::overlay_error, lang));
            out.push_back(' ');
            out.append(s->status.text);
            break;
        }
    }

    // Either value may be missing: the section appears when one is positive, and the separator
    // only when both are.
    const bool rate = fields.shown_fps > 0.0f;
    const bool display = fields.refresh_hz > 0.0;
    if (rate || display) {
        new_line();
        if (rate) {
            append_fill(out, "{}: {} {}", {text(TextKey::overlay_shown, lang),
                                           NumberText(static_cast<double>(fields.shown_fps), 1, lang),
                                           text(TextKey::overlay_fps, lang)});
        }
        if (rate && display) out.append("  ·  ");
        if (display) {
            append_fill(out, "{}: {} Hz", {text(TextKey::overlay_display, lang), NumberText(fields.refresh_hz, 0, lang)});
        }
    }

    if (fields.delay_ms > 0.0f) {
        new_line();
        append_fill(out, "{}: {} ms",
                    {text(TextKey::overlay_delay, lang), NumberText(static_cast<double>(fields.delay_ms), 1, lang)});
    }
}

// A notice takes precedence over the hint. The build that removes an expired notice returns at
// once and draws neither, so a hint that is still due appears with the next build.
void OverlayBuilder::hint_or_notice(StateFields& fields, TimePoint now) {
    using Seconds = std::chrono::duration<double>;
    if (!fields.notice) {
        if (now < fields.hint_until) {
            const double left = Seconds(fields.hint_until - now).count();
            OverlayLine& line = next_line();
            line.text.append(text(TextKey::hint_mouse, language_));
            // Full opacity until half a second is left, then a linear fade: 0.25 s left gives 0.5.
            line.opacity = static_cast<float>(std::min(2.0 * left, 1.0));
            line.placement = Placement::BottomCentre;
        }
        return;
    }
    const double shown = Seconds(now - fields.notice->set_at).count();
    // Checked before a slot is taken, so an expired notice leaves no line behind and the opacity
    // below stays above 0.
    if (shown >= notice_lifetime) {
        fields.notice.reset();
        return;
    }
    OverlayLine& line = next_line();
    line.text.append(fields.notice->text);
    // Linear from 1 at 1.4 s towards 0 at 1.8 s; at 1.6 s it is 1 − 0.2 / 0.4 = 0.5.
    line.opacity = shown < notice_fade_start
                       ? 1.0f
                       : static_cast<float>(1.0 - (shown - notice_fade_start) / (notice_lifetime - notice_fade_start));
    line.placement = Placement::BottomCentre;
}

} // namespace ls

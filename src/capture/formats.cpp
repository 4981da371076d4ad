/*
 * Turns a device's media types into NativeFormat records, picks one, sets it on the reader and
 * reads back what took effect as a StreamFormat. Each NativeFormat keeps the reader index it was
 * listed under, and apply_format fetches the full type again through that index, so a format
 * belongs with the reader that listed it. The automatic choice compares formats by size, rate and
 * subtype_score. classify_subtype is the common gate: a subtype it calls Unsupported scores low,
 * is sent through conversion and is rejected when read back.
 */
#include "capture/formats.h"

#include "capture/outcome.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <tuple>

namespace ls {
namespace {

// MF_MT_TRANSFER_FUNCTION, MF_MT_YUV_MATRIX, MF_MT_VIDEO_PRIMARIES,
// MF_MT_VIDEO_NOMINAL_RANGE and MF_MT_INTERLACE_MODE values the program reads.
constexpr std::uint32_t transfer_pq = 15;
constexpr std::uint32_t transfer_hlg = 16;
constexpr std::uint32_t matrix_bt709 = 1;
constexpr std::uint32_t matrix_bt601 = 2;
constexpr std::uint32_t matrix_smpte240m = 3;
constexpr std::uint32_t matrix_bt2020_10 = 4;
constexpr std::uint32_t matrix_bt2020_12 = 5;
constexpr std::uint32_t primaries_bt2020 = 9;
constexpr std::uint32_t range_0_255 = 1;
constexpr std::uint32_t interlace_upper_first = 3;
constexpr std::uint32_t interlace_lower_first = 4;
constexpr std::uint32_t interlace_mixed = 7;

// D3DFMT codes used as subtypes for RGB.
constexpr std::uint32_t code_rgb24 = 20;
constexpr std::uint32_t code_argb32 = 21;
constexpr std::uint32_t code_rgb32 = 22;

// Targets that apply_format may ask the reader to convert to. Each must be a subtype that
// classify_subtype accepts, or the read-back would reject the converted stream.
constexpr Guid subtype_nv12 = fourcc_subtype(fourcc('N', 'V', '1', '2'));
constexpr Guid subtype_p010 = fourcc_subtype(fourcc('P', '0', '1', '0'));
constexpr Guid subtype_yuy2 = fourcc_subtype(fourcc('Y', 'U', 'Y', '2'));
constexpr Guid subtype_rgb32 = fourcc_subtype(code_rgb32);

// A format never matches a signal or a target whose rate is further away.
constexpr double signal_rate_tolerance = 0.6;
// Tighter than the signal tolerance, so that 59.94 and 60 Hz, 0.06 apart, stay two separate user
// choices.
constexpr double fixed_rate_tolerance = 0.05;

// Rebuilds the FOURCC GUID from the same data1 and compares the remaining fields. Callers test
// this before they switch on data1, because an unrelated GUID could carry the same first 32 bits.
bool fourcc_form(const Guid& subtype) {
    const Guid reference = fourcc_subtype(subtype.data1);
    return subtype.data2 == reference.data2 && subtype.data3 == reference.data3 && subtype.data4 == reference.data4;
}

bool is_zero_size(const NativeFormat& format) { return format.width == 0 || format.height == 0; }

// The bound is inclusive: a 59.94 Hz format fits a 60 Hz signal, a 50 Hz one does not. A NaN
// difference compares false and counts as no match.
bool within_signal_rate(const NativeFormat& format, const Signal& signal) {
    return std::fabs(format.rate() - signal.fps) <= signal_rate_tolerance;
}

// Converting a double outside the target's range is undefined behaviour, so both ends are handled
// before the cast. The cast drops fractions, hence signal_rate rounds first.
std::uint32_t clamp_u32(double value) {
    if (!(value > 0.0)) return 0; // negative and NaN
    if (value >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

// Leaves applied empty, which is what makes ok() false.
ApplyResult failure_of(Hresult hr) {
    ApplyResult result;
    result.failure = hresult_outcome(hr);
    result.hr = hr;
    return result;
}

// For failures without a failed call behind them; hr stays empty to show that.
ApplyResult failure_text(std::string text) {
    ApplyResult result;
    result.failure = CaptureState::failed(std::move(text));
    return result;
}

// A reader that answered without a type counts as a call that gave no object.
Hresult missing_object(Hresult hr) { return failed(hr) ? hr : hr_ok; }

} // namespace

// Size and rate are packed pairs, with width or numerator in the high half and height or
// denominator in the low half. A missing rate keeps the NativeFormat defaults. A zero size is let
// through here and skipped later by choose_format.
std::optional<NativeFormat> read_native_format(const MediaType& type, std::uint32_t index) {
    if (!type.subtype || !type.frame_size) return std::nullopt;
    NativeFormat format;
    format.subtype = *type.subtype;
    format.width = high_half(*type.frame_size);
    format.height = low_half(*type.frame_size);
    if (type.frame_rate) {
        format.fps_num = high_half(*type.frame_rate);
        format.fps_den = low_half(*type.frame_rate);
    }
    format.index = index;
    const std::uint32_t transfer = type.transfer_function.value_or(0);
    format.hdr = (transfer == transfer_pq || transfer == transfer_hlg) ? 1 : 0;
    return format;
}

std::vector<NativeFormat> list_native_formats(SourceReader& reader) {
    std::vector<NativeFormat> formats;
    for (std::uint32_t index = 0; index < max_native_types; ++index) {
        const TypeLookup lookup = reader.native_type(index);
        if (!lookup.type || failed(lookup.hr)) break;
        // An unreadable type is skipped but still uses up its index. If type 0 is unreadable, the
        // first list entry has index 1, so apply_format must use format.index and not the position
        // in the list.
        if (std::optional<NativeFormat> format = read_native_format(*lookup.type, index)) formats.push_back(*format);
    }
    return formats;
}

SourceSubtype classify_subtype(const Guid& subtype) {
    if (!fourcc_form(subtype)) return SourceSubtype::Unsupported;
    switch (subtype.data1) {
    case fourcc('N', 'V', '1', '2'): return SourceSubtype::Nv12;
    case fourcc('P', '0', '1', '0'): return SourceSubtype::P010;
    case fourcc('Y', 'U', 'Y', '2'): return SourceSubtype::Yuy2;
    case fourcc('U', 'Y', 'V', 'Y'): return SourceSubtype::Uyvy;
    // Two codes for the same plane layout, so both map to one value.
    case fourcc('I', '4', '2', '0'):
    case fourcc('I', 'Y', 'U', 'V'): return SourceSubtype::I420;
    case fourcc('Y', 'V', '1', '2'): return SourceSubtype::Yv12;
    // Both use four bytes per pixel. RGB24 does not, falls to the default and has to be converted.
    case code_argb32:
    case code_rgb32: return SourceSubtype::Rgb32;
    default: return SourceSubtype::Unsupported;
    }
}

// Only the order of the scores matters, since they are compared and never added up.
int subtype_score(const NativeFormat& format) {
    switch (classify_subtype(format.subtype)) {
    case SourceSubtype::Nv12: return 40;
    // P010 beats NV12 (40) only for HDR content, where its extra bits are needed; for SDR it falls
    // behind at 35.
    case SourceSubtype::P010: return format.hdr == 1 ? 50 : 35;
    case SourceSubtype::Yuy2: return 30;
    case SourceSubtype::Uyvy: return 29;
    case SourceSubtype::I420:
    case SourceSubtype::Yv12: return 25;
    case SourceSubtype::Rgb32: return 20;
    case SourceSubtype::Unsupported: break;
    }
    // MJPEG decodes cheaply; other compressed or exotic types come last.
    return format.subtype == fourcc_subtype(fourcc('M', 'J', 'P', 'G')) ? 10 : 5;
}

// The text is also a key: match_fixed_format compares it with the user's choice and is_ten_bit
// looks it up. Changing a label therefore changes which formats those two recognise.
std::string subtype_label(const Guid& subtype) {
    if (!fourcc_form(subtype)) return "?";
    switch (subtype.data1) {
    case code_rgb24: return "RGB24";
    case code_argb32: return "ARGB32";
    case code_rgb32: return "RGB32";
    case fourcc('H', '2', '6', '4'): return "H.264";
    case fourcc('M', 'J', 'P', 'G'): return "MJPEG";
    default: break;
    }
    std::string label;
    // The lowest byte holds the first character, so the code is read upwards in steps of eight
    // bits.
    for (int shift = 0; shift < 32; shift += 8) {
        const auto byte = static_cast<unsigned char>(subtype.data1 >> shift);
        // One unprintable byte discards the whole label, so plain numeric codes other than the RGB
        // ones above end up as "?".
        if (byte < 32 || byte > 126) return "?";
        label.push_back(static_cast<char>(byte));
    }
    return label;
}

// The comparison is case-sensitive. apply_format asks only after classify_subtype has answered
// Unsupported, so P010 needs no entry.
bool is_ten_bit(const Guid& subtype) {
    static constexpr std::array<std::string_view, 10> labels{"v210", "Y210", "Y216", "P210", "P216",
                                                             "P016", "Y410", "Y416", "v410", "HEVC"};
    const std::string label = subtype_label(subtype);
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

std::optional<NativeFormat> match_fixed_format(const std::vector<NativeFormat>& formats, const ModeChoice& mode) {
    for (const NativeFormat& format : formats) {
        // A chosen 59.94 matches 60000/1001 (59.9401) but not 60/1. The rate is compared with a
        // tolerance because a decimal value rarely equals the fraction exactly.
        if (format.width == mode.width && format.height == mode.height &&
            std::fabs(format.rate() - mode.fps) < fixed_rate_tolerance && subtype_label(format.subtype) == mode.format) {
            return format;
        }
    }
    return std::nullopt;
}

std::optional<NativeFormat> choose_format(const std::vector<NativeFormat>& formats, const std::optional<Signal>& signal,
                                          double target_rate) {
    // Inside this pass only the subtype decides, as size and rate have already been filtered. If
    // no format fits the signal, control falls through to the general ranking, so a known signal
    // does not by itself leave the result empty.
    if (signal) {
        const NativeFormat* best = nullptr;
        int best_score = 0;
        for (const NativeFormat& format : formats) {
            if (is_zero_size(format) || format.width != signal->width || format.height != signal->height ||
                !within_signal_rate(format, *signal)) {
                continue;
            }
            const int score = subtype_score(format);
            if (best == nullptr || score >= best_score) {
                best = &format;
                best_score = score;
            }
        }
        if (best != nullptr) return *best;
    }

    // Rates above the display's gain nothing; below 30 Hz a display still
    // deserves a smooth picture. NaN and absurd targets fall into that range.
    double target = target_rate;
    if (!(target >= 30.0)) target = 30.0;
    // Also catches infinity, which keeps the rounded value within the range of the integer cast
    // below.
    if (target > 1.0e6) target = 1.0e6;
    const auto capped_limit = static_cast<std::int64_t>(std::round(target));

    using Key = std::tuple<std::int64_t, std::uint64_t, std::int64_t, int>;
    const NativeFormat* best = nullptr;
    Key best_key{};
    for (const NativeFormat& format : formats) {
        if (is_zero_size(format)) continue;
        const double rate = format.rate();
        // Tuples compare from left to right. With a target of 60, 1080p at 120 Hz is capped to 60
        // and beats 2160p at 30 Hz, but loses to 2160p at 60 Hz on area. 59.94 rounds to 60 and
        // ties in the first field; the third then separates 5994 from 6000. The area is multiplied
        // in 64 bits so that large sizes cannot wrap.
        const Key key{std::min(static_cast<std::int64_t>(std::round(rate)), capped_limit),
                      static_cast<std::uint64_t>(format.width) * format.height,
                      static_cast<std::int64_t>(rate * 100.0), subtype_score(format)};
        if (best == nullptr || key >= best_key) { // later format wins a tie
            best = &format;
            best_key = key;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

std::optional<NativeFormat> choose_device_format(const std::vector<NativeFormat>& formats,
                                                 const std::optional<ModeChoice>& fixed,
                                                 const std::optional<Signal>& signal, double target_rate) {
    if (fixed) {
        // The signal is not consulted here, so a listed fixed format wins even when the input
        // carries something else.
        if (std::optional<NativeFormat> match = match_fixed_format(formats, *fixed)) return match;
    }
    return choose_format(formats, signal, target_rate);
}

// 60.0 gives 60/1. 59.94 is 0.06 from 60, and 59.94 * 1001 rounds to 60000, giving 60000/1001. The
// limit of 0.02 must stay below 0.024, the distance of 23.976 from 24, or that rate would become
// 24/1. Negative and NaN rates give numerator 0; the denominator is never 0.
std::pair<std::uint32_t, std::uint32_t> signal_rate(double fps) {
    const double whole = std::round(fps);
    if (std::fabs(fps - whole) < 0.02) return {clamp_u32(whole), 1};
    return {clamp_u32(std::round(fps * 1001.0)), 1001};
}

ApplyResult apply_format(SourceReader& reader, const NativeFormat& chosen, const std::optional<Signal>& signal,
                         bool has_fixed) {
    // NativeFormat holds only a few of the type's attributes. Editing a copy of the full type
    // keeps the others as the device stated them.
    const TypeLookup native = reader.native_type(chosen.index);
    if (!native.type) return failure_of(missing_object(native.hr));

    // A Magewell card reports what its input really carries; a stale or default
    // type would otherwise make the driver scale or repeat frames. A fixed format
    // is the user's word and stays as it is.
    MediaType type = *native.type;
    // Tracks the size and rate in effect through the steps below; the conversion request and the
    // result both rely on it.
    NativeFormat current = chosen;
    // A 60 Hz format with a 59.94 Hz signal of the same size is left alone, while a 50 Hz signal
    // leads to an overwrite.
    if (!has_fixed && signal &&
        (chosen.width != signal->width || chosen.height != signal->height || !within_signal_rate(chosen, *signal))) {
        const auto [num, den] = signal_rate(signal->fps);
        if (chosen.width != signal->width || chosen.height != signal->height) {
            // The driver's row pitch and sample size belong to its own size:
            // kept, they would make every buffer of the new size look too short.
            type.default_stride.reset();
            type.sample_size.reset();
        }
        // Size and rate are written together even if only one differs, so that the type and
        // current both describe the signal completely.
        type.frame_size = pack_pair(signal->width, signal->height);
        type.frame_rate = pack_pair(num, den);
        current.width = signal->width;
        current.height = signal->height;
        current.fps_num = num;
        current.fps_den = den;
    }

    Hresult hr = reader.set_current_type(type).hr;
    // The type is fetched afresh because the local copy may carry the signal's values. When
    // nothing was overwritten, this is simply a second try with the native type.
    if (failed(hr)) {
        const TypeLookup again = reader.native_type(chosen.index);
        if (!again.type) return failure_of(missing_object(again.hr));
        hr = reader.set_current_type(*again.type).hr;
        if (failed(hr)) return failure_of(hr);
        current = chosen; // the device runs its own size and rate
    }

    bool converted = false;
    // The chosen subtype is still the right one to test, as the overwrite above touches size and
    // rate but never the subtype.
    if (classify_subtype(chosen.subtype) == SourceSubtype::Unsupported) {
        static constexpr std::array<Guid, 4> ten_bit_targets{subtype_p010, subtype_nv12, subtype_yuy2, subtype_rgb32};
        static constexpr std::array<Guid, 3> other_targets{subtype_nv12, subtype_yuy2, subtype_rgb32};
        // Sources with more than eight bits try P010 first to keep their depth, then fall back to
        // the same targets as the rest.
        const bool ten_bit = is_ten_bit(chosen.subtype);
        const Guid* first = ten_bit ? ten_bit_targets.data() : other_targets.data();
        const std::size_t count = ten_bit ? ten_bit_targets.size() : other_targets.size();

        // At the size in effect (the signal's after an overwrite), so that the
        // converter only changes the subtype and never scales.
        MediaType request;
        request.major_type = media_type_video;
        request.frame_size = pack_pair(current.width, current.height);
        // Stops at the first target the reader accepts, so the array order is the order of
        // preference. Only the subtype changes between attempts.
        for (std::size_t i = 0; i < count && !converted; ++i) {
            request.subtype = first[i];
            const TypeSet set = reader.set_current_type(request);
            // A type that cannot even be made is no refusal of this subtype.
            if (!set.built) return failure_of(set.hr);
            converted = succeeded(set.hr);
        }
        if (!converted) return failure_text(subtype_label(chosen.subtype));
    }

    // Audio or other streams of the device would otherwise be read and dropped.
    reader.select_stream(StreamId::AllStreams, false);
    reader.select_stream(StreamId::FirstVideo, true);

    // Stride and colour are taken from the type the reader reports now, since a conversion request
    // states neither.
    StreamFormat stream = read_current_format(reader);
    if (!stream.valid()) return failure_text(unusable_format_text);

    ApplyResult result;
    result.applied = FormatApplied{converted, current, stream};
    return result;
}

// Both early returns hand back an untouched StreamFormat, which callers detect through valid().
StreamFormat read_stream_format(const MediaType& type) {
    StreamFormat stream;
    const std::optional<NativeFormat> format = read_native_format(type, 0);
    if (!format) return stream;
    const SourceSubtype subtype = classify_subtype(format->subtype);
    if (subtype == SourceSubtype::Unsupported) return stream;

    stream.width = format->width;
    stream.height = format->height;
    // 0 means that the type states no stride.
    stream.stride = type.default_stride.value_or(0);

    // A zero in either half would make the ratio meaningless, so the default of 1:1 stays.
    if (type.pixel_aspect && high_half(*type.pixel_aspect) != 0 && low_half(*type.pixel_aspect) != 0) {
        stream.color.pixel_aspect = {high_half(*type.pixel_aspect), low_half(*type.pixel_aspect)};
    }

    const std::uint32_t transfer = type.transfer_function.value_or(0);
    stream.color.hdr = transfer == transfer_hlg ? Transfer::Hlg : transfer == transfer_pq ? Transfer::Pq : Transfer::Sdr;

    // An absent matrix reads as 0 and, like any unlisted value, reaches the default branch. That
    // branch uses the transfer and height, so both must be set before this point.
    switch (type.yuv_matrix.value_or(0)) {
    case matrix_bt709: stream.color.matrix = Matrix::Bt709; break;
    case matrix_bt601:
    case matrix_smpte240m: stream.color.matrix = Matrix::Bt601; break;
    case matrix_bt2020_10:
    case matrix_bt2020_12: stream.color.matrix = Matrix::Bt2020; break;
    default:
        // Unstated: HDR and wide-gamut sources are BT.2020; otherwise SD sizes
        // use BT.601 and HD sizes BT.709.
        if (type.primaries == primaries_bt2020 || stream.color.hdr != Transfer::Sdr) {
            stream.color.matrix = Matrix::Bt2020;
        } else {
            // A height of 576 gives BT.601, 720 already gives BT.709.
            stream.color.matrix = stream.height < 720 ? Matrix::Bt601 : Matrix::Bt709;
        }
        break;
    }

    // RGB counts as full range whatever the type states; YUV does so only when the type says it.
    stream.color.full_range = subtype == SourceSubtype::Rgb32 || type.nominal_range == range_0_255;

    const std::uint32_t interlace = type.interlace_mode.value_or(0);
    // Any other mode leaves interlaced absent, which means progressive.
    if (interlace == interlace_upper_first) stream.color.interlaced = true;
    if (interlace == interlace_lower_first) stream.color.interlaced = false;
    // In mixed mode the type cannot settle the field order, so interlaced stays absent and this
    // flag marks it as varying per sample.
    stream.per_sample_interlace = interlace == interlace_mixed;

    stream.subtype = subtype;
    return stream;
}

StreamFormat read_current_format(SourceReader& reader) {
    const std::optional<MediaType> type = reader.current_type();
    if (!type) return {};
    return read_stream_format(*type);
}

std::string format_label(const NativeFormat& format, Language language) {
    const double rate = format.rate();
    // 60.00 is shown as "60"; 59.94 is 0.06 away from a whole number and keeps two decimals.
    const int decimals = std::fabs(rate - std::round(rate)) < 0.01 ? 0 : 2;
    std::string label = std::to_string(format.width);
    // The space after the escape also ends it: a hex digit there would be read as part of the
    // escape.
    label += " \xC3\x97 "; // U+00D7 multiplication sign
    label += std::to_string(format.height);
    label += "  \xC2\xB7  "; // U+00B7 middle dot
    label += decimal(rate, decimals, language);
    label += " Hz  \xC2\xB7  ";
    label += subtype_label(format.subtype);
    if (format.hdr == 1) label += " HDR";
    return label;
}

std::string format_label(const NativeFormat& format) { return format_label(format, language()); }

} // namespace ls

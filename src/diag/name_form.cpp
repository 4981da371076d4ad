/*
 * Builds the printed text of capture records by string concatenation, from small pieces up to
 * whole records. Record printers call the printers of their members, text held in a record goes
 * through quoted, and optional values end as either Some(...) or None. No state is kept between
 * calls, so the order of calls does not matter.
 */
#include "diag/name_form.h"

#include "settings/settings_number.h"

#include <cmath>
#include <cstdio>

namespace ls::diag {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // The range test below needs the unsigned value: where char is signed, a UTF-8 byte such
        // as 0xC3 is negative and would pass as a control character. Bytes from 0x80 up are copied
        // unchanged, so multi-byte characters stay whole.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escape[12];
                std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Adds no quotes itself, so text has to pass through quoted first, as optional_text does.
std::string some(const std::string& inner) { return "Some(" + inner + ")"; }

std::string optional_text(const std::optional<std::string>& text) {
    return text ? some(quoted(*text)) : std::string(none);
}

std::string fps_text(double fps) { return format_double(fps); }

std::string signal_name(const Signal& signal) {
    return "Signal { width: " + std::to_string(signal.width) + ", height: " + std::to_string(signal.height) +
           ", fps: " + fps_text(signal.fps) + ", interlaced: " + (signal.interlaced ? "true" : "false") + " }";
}

std::string optional_signal_name(const std::optional<Signal>& signal) {
    return signal ? some(signal_name(*signal)) : std::string(none);
}

std::string matrix_name(Matrix matrix) {
    switch (matrix) {
    case Matrix::Auto: return "Auto";
    case Matrix::Bt601: return "Bt601";
    case Matrix::Bt709: return "Bt709";
    case Matrix::Bt2020: return "Bt2020";
    }
    // Reached only by a value outside the enumerators listed above. A newly added enumerator needs
    // its own case, or it prints as a question mark too.
    return "?";
}

std::string transfer_name(Transfer transfer) {
    switch (transfer) {
    case Transfer::Auto: return "Auto";
    case Transfer::Sdr: return "Sdr";
    case Transfer::Pq: return "Pq";
    case Transfer::Hlg: return "Hlg";
    }
    return "?";
}

std::string color_name(const ColorInfo& color) {
    // Three outcomes: None when the flag is unset, otherwise Some(true) or Some(false). The
    // dereference is needed because testing the optional itself only tells whether a value is
    // present.
    const std::string interlaced =
        color.interlaced ? some(*color.interlaced ? "true" : "false") : std::string(none);
    return "ColorInfo { matrix: " + matrix_name(color.matrix) + ", full_range: " + (color.full_range ? "true" : "false") +
           ", hdr: " + transfer_name(color.hdr) + ", interlaced: " + interlaced + ", pixel_aspect: (" +
           std::to_string(color.pixel_aspect.num) + ", " + std::to_string(color.pixel_aspect.den) + ") }";
}

std::string state_name(const CaptureState& state) {
    using Kind = CaptureState::Kind;
    switch (state.kind) {
    case Kind::Starting: return "Starting";
    case Kind::NoDevice: return "NoDevice";
    case Kind::Opening: return "Opening";
    case Kind::Running: return "Running";
    case Kind::Busy: return "Busy";
    case Kind::Failed: return "Failed(" + quoted(state.text) + ")";
    }
    return "?";
}

std::string direct_name(const DirectStatus& status) {
    // Failed is handled before the general name so that its message comes out quoted and escaped,
    // in the same form as in state_name.
    if (status.kind == DirectStatus::Kind::Failed) return "Failed(" + quoted(status.text) + ")";
    return direct_status_name(status);
}

std::string pixel_format_name(PixelFormat format) {
    switch (format) {
    case PixelFormat::Nv12: return "Nv12";
    case PixelFormat::P010: return "P010";
    case PixelFormat::Yuy2: return "Yuy2";
    case PixelFormat::Uyvy: return "Uyvy";
    case PixelFormat::Bgra: return "Bgra";
    }
    return "?";
}

std::string number_list(const std::vector<std::uint32_t>& numbers) {
    std::string out = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(numbers[i]);
    }
    return out + "]";
}

std::string two_decimals(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
    // The largest finite double has 309 digits before the point; with sign, point, two decimals
    // and terminator that is 314 bytes, so nothing is cut off.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text(buffer);
    // Small negative values round to a signed zero: -0.004 prints as -0.00, while -0.006 stays
    // -0.01.
    if (text == "-0.00") text = "0.00";
    return text;
}

} // namespace ls::diag

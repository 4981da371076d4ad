#include "capture/frame.h"

namespace ls {

PlaneLayout plane_layout(PixelFormat format, std::uint32_t width, std::uint32_t height) {
    // 64-bit sizes: 4 * width cannot overflow for any 32-bit width.
    const std::size_t w = width;
    const std::size_t h = height;
    const std::size_t cw = (w + 1) / 2;
    const std::size_t ch = (h + 1) / 2;
    PlaneLayout layout;
    switch (format) {
    case PixelFormat::Nv12:
        layout = {w, h, 2 * cw, ch};
        break;
    case PixelFormat::P010:
        layout = {2 * w, h, 4 * cw, ch};
        break;
    case PixelFormat::Yuy2:
    case PixelFormat::Uyvy:
        layout = {4 * cw, h, 0, 0};
        break;
    case PixelFormat::Bgra:
        layout = {4 * w, h, 0, 0};
        break;
    }
    return layout;
}

TextKey direct_status_text_key(const DirectStatus& status) {
    using Kind = DirectStatus::Kind;
    switch (status.kind) {
    case Kind::Direct: return TextKey::overlay_direct;
    case Kind::OtherCard: return TextKey::reason_only_pro;
    case Kind::MagewellUsb: return TextKey::reason_usb;
    case Kind::Off: return TextKey::reason_switched_off;
    case Kind::FixedFormat: return TextKey::reason_fixed_format;
    case Kind::Failed: return TextKey::reason_failed;
    case Kind::No: break;
    }
    switch (status.reason) {
    case DirectReason::NoLibrary: return TextKey::reason_library_missing;
    case DirectReason::Eco:
    case DirectReason::Other: return TextKey::reason_eco;
    case DirectReason::NotFound: return TextKey::reason_card_not_found;
    case DirectReason::NoSignal: return TextKey::reason_no_signal;
    case DirectReason::OddSize: return TextKey::reason_odd_size;
    }
    return TextKey::reason_library_missing;
}

std::string direct_status_text(const DirectStatus& status, Language language) {
    const std::string_view templ = text(direct_status_text_key(status), language);
    if (status.kind == DirectStatus::Kind::Failed) return fill(templ, status.text);
    return std::string(templ);
}

std::string direct_status_text(const DirectStatus& status) {
    return direct_status_text(status, language());
}

namespace {
const char* reason_name(DirectReason reason) {
    switch (reason) {
    case DirectReason::NoLibrary: return "NoLibrary";
    case DirectReason::Eco: return "Eco";
    case DirectReason::Other: return "Other";
    case DirectReason::NotFound: return "NotFound";
    case DirectReason::NoSignal: return "NoSignal";
    case DirectReason::OddSize: return "OddSize";
    }
    return "?";
}
} // namespace

std::string direct_status_name(const DirectStatus& status) {
    using Kind = DirectStatus::Kind;
    switch (status.kind) {
    case Kind::Direct: return "Direct";
    case Kind::OtherCard: return "OtherCard";
    case Kind::MagewellUsb: return "MagewellUsb";
    case Kind::No: return std::string("No(") + reason_name(status.reason) + ")";
    case Kind::Off: return "Off";
    case Kind::FixedFormat: return "FixedFormat";
    case Kind::Failed: return "Failed(" + status.text + ")";
    }
    return "?";
}

} // namespace ls

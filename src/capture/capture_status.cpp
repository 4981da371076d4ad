/*
 * Turns a direct-route status into words in two forms: a translated text, found through a text
 * key, and an untranslated name. Both go by the kind first and look at the reason only for No. The
 * status text is used only for Failed, where it is filled into the translated template or put in
 * brackets after the name.
 */
#include "capture/capture_status.h"

namespace ls {

TextKey direct_status_text_key(const DirectStatus& status) {
    using Kind = DirectStatus::Kind;
    switch (status.kind) {
    case Kind::Direct: return TextKey::overlay_direct;
    case Kind::OtherCard: return TextKey::reason_only_pro;
    case Kind::MagewellUsb: return TextKey::reason_usb;
    case Kind::Off: return TextKey::reason_switched_off;
    case Kind::FixedFormat: return TextKey::reason_fixed_format;
    case Kind::Failed: return TextKey::reason_failed;
    // No has no text of its own: it leaves this switch so that the reason decides.
    case Kind::No: break;
    }
    switch (status.reason) {
    case DirectReason::NoLibrary: return TextKey::reason_library_missing;
    // Both reasons show the same text; only the name form tells Eco from Other.
    case DirectReason::Eco:
    case DirectReason::Other: return TextKey::reason_eco;
    case DirectReason::NotFound: return TextKey::reason_card_not_found;
    case DirectReason::NoSignal: return TextKey::reason_no_signal;
    case DirectReason::OddSize: return TextKey::reason_odd_size;
    }
    // Reached only by a value outside the enumerators.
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
    // The first piece is made a std::string because two character pointers cannot be joined with
    // +.
    case Kind::No: return std::string("No(") + reason_name(status.reason) + ")";
    case Kind::Off: return "Off";
    case Kind::FixedFormat: return "FixedFormat";
    case Kind::Failed: return "Failed(" + status.text + ")";
    }
    return "?";
}

} // namespace ls

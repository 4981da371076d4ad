#pragma once
// What the capture side reports about itself: the signal a Magewell card sees,
// the state of the capture thread and of the direct route, with the texts the
// menu, the overlay and the console show for them.

#include "texts/texts.h"

#include <cstdint>
#include <string>
#include <utility>

namespace ls {

struct Signal {
    double fps = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool interlaced = false;
    bool operator==(const Signal&) const = default;
};

struct CaptureState {
    enum class Kind : std::uint8_t { Starting, NoDevice, Opening, Running, Busy, Failed };
    Kind kind = Kind::Starting;
    std::string text; // only for Failed
    static CaptureState failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    bool operator==(const CaptureState&) const = default;
};

enum class DirectReason : std::uint8_t { NoLibrary, Eco, Other, NotFound, NoSignal, OddSize };

struct DirectStatus {
    enum class Kind : std::uint8_t { Direct, OtherCard, MagewellUsb, No, Off, FixedFormat, Failed };
    Kind kind = Kind::Direct;
    DirectReason reason = DirectReason::NoLibrary; // only for No
    std::string text;                              // only for Failed
    static DirectStatus no(DirectReason r) { return {Kind::No, r, {}}; }
    static DirectStatus failed(std::string t) { return {Kind::Failed, DirectReason::NoLibrary, std::move(t)}; }
    static DirectStatus of(Kind k) { return {k, DirectReason::NoLibrary, {}}; }
    bool operator==(const DirectStatus&) const = default;
};

// The text key shown for a direct-route status in menus and the overlay.
TextKey direct_status_text_key(const DirectStatus& status);
// The shown text; for Failed every "{}" carries the status text.
std::string direct_status_text(const DirectStatus& status);
std::string direct_status_text(const DirectStatus& status, Language language);
// The name form, e.g. "No(NoSignal)" or "Failed(timeout)": the capture state's
// text when the route mode allows only the direct route, and console output.
std::string direct_status_name(const DirectStatus& status);

} // namespace ls

#pragma once
// Records that cross thread borders on the capture side: frames, their layout and
// colour, the signal a Magewell card reports, and the capture/direct states.

#include "settings/settings_model.h"
#include "texts/texts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ls {

enum class PixelFormat : std::uint8_t { Nv12, P010, Yuy2, Uyvy, Bgra };

// Exact byte sizes of the packed planes of a frame (no row padding).
struct PlaneLayout {
    std::size_t luma_row = 0;   // bytes per row of the first plane
    std::size_t luma_rows = 0;
    std::size_t chroma_row = 0; // 0 when there is no second plane
    std::size_t chroma_rows = 0;
    std::size_t total() const { return luma_row * luma_rows + chroma_row * chroma_rows; }
};
PlaneLayout plane_layout(PixelFormat format, std::uint32_t width, std::uint32_t height);
inline std::size_t frame_size(PixelFormat format, std::uint32_t width, std::uint32_t height) {
    return plane_layout(format, width, height).total();
}

struct PixelAspect {
    std::uint32_t num = 1;
    std::uint32_t den = 1;
    bool operator==(const PixelAspect&) const = default;
};

struct ColorInfo {
    Matrix matrix = Matrix::Bt709;
    bool full_range = false;
    Transfer hdr = Transfer::Sdr;
    // absent: progressive; true: interlaced, top field first; false: bottom first.
    std::optional<bool> interlaced;
    PixelAspect pixel_aspect;
    bool operator==(const ColorInfo&) const = default;
};

// One frame; moved, never shared or copied.
struct CapturedFrame {
    std::vector<std::uint8_t> pixels; // exactly frame_size(format, width, height) bytes
    std::int64_t arrival = 0;         // performance-counter value
    ColorInfo color;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelFormat format = PixelFormat::Nv12;

    CapturedFrame() = default;
    CapturedFrame(CapturedFrame&&) noexcept = default;
    CapturedFrame& operator=(CapturedFrame&&) noexcept = default;
    CapturedFrame(const CapturedFrame&) = delete;
    CapturedFrame& operator=(const CapturedFrame&) = delete;
};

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

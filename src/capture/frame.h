#pragma once
// The frame a capture route hands to the render thread: its pixel layout and
// its colour description. The capture and direct-route states are in
// capture_status.h.

#include "settings/settings_model.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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

} // namespace ls

#pragma once
// Layout of the overlay boxes: the constants scaled by the window DPI, where a
// box goes for its placement and the text metrics DirectWrite reports, and the
// colours. Pure arithmetic; the renderer measures and draws.

#include "render/overlay.h"

#include <cstdint>
#include <optional>

namespace ls {

struct OverlayLayout {
    float scale = 1.0f;           // max(dpi / 96, 0.5)
    float small_font = 14.0f;     // "Segoe UI", weight 400
    float large_font = 20.0f;     // "Segoe UI", weight 600
    float margin = 16.0f;         // window edge to box
    float inset = 10.0f;          // box edge to text
    float corner_radius = 8.0f;   // both radii
    float max_text_width = 50.0f; // wrap width
    float max_text_height = 1.0f; // the window height
};

inline constexpr const char* overlay_font_family = "Segoe UI";
inline constexpr int overlay_small_weight = 400;
inline constexpr int overlay_large_weight = 600;

OverlayLayout overlay_layout(std::uint32_t dpi, std::uint32_t window_width, std::uint32_t window_height);

// Whether text formats made for one scale must be made again for another.
bool text_formats_stale(std::optional<float> made_for, float scale);

// What DirectWrite measured for a laid-out line (DWRITE_TEXT_METRICS).
struct TextMetrics {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct OverlayBox {
    float x = 0.0f; // the rounded-rectangle box
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float text_x = 0.0f; // origin of the layout, whole pixels
    float text_y = 0.0f;
    bool operator==(const OverlayBox&) const = default;
};

OverlayBox overlay_box(Placement placement, const TextMetrics& metrics, const OverlayLayout& layout,
                       std::uint32_t window_width, std::uint32_t window_height);

struct OverlayColours {
    float box_alpha = 0.0f;      // black
    float text_component = 1.0f; // r = g = b; 2.5 (200 nits in scRGB) on an HDR swap chain
    float text_alpha = 0.0f;
};

OverlayColours overlay_colours(float opacity, bool hdr_output);

} // namespace ls

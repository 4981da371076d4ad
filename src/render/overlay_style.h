#pragma once
// What the overlay draws and where: the lines handed to the renderer and the
// layout rules of their boxes (sizes, colours, positions). The renderer
// measures each text and places its box with these functions; no platform code.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ls {

enum class Placement : std::uint8_t { TopLeft, Centre, BottomCentre };

// One box of text over the picture.
struct OverlayLine {
    std::string text;      // UTF-8, may contain line feeds
    float opacity = 1.0f;  // 0…1
    bool large = false;    // large font
    Placement placement = Placement::TopLeft;
    bool operator==(const OverlayLine&) const = default;
};

// The lines of one present, in drawing order, and the DPI scale they are laid out for.
struct OverlayDrawing {
    std::span<const OverlayLine> lines;
    float scale = 1.0f;
};

// max(dpi / 96, 0.5).
float overlay_scale(std::uint32_t dpi);

// The layout constants at one scale, in pixels.
struct OverlayStyle {
    float small_size = 14.0f; // "Segoe UI", weight 400
    float large_size = 20.0f; // "Segoe UI", weight 600
    float margin = 16.0f;     // window edge to box
    float inset = 10.0f;      // box edge to text
    float radius = 8.0f;      // box corners
    bool operator==(const OverlayStyle&) const = default;
};
OverlayStyle overlay_style(float scale);

// The width a text may take before it wraps: at least 50 pixels.
float max_text_width(const OverlayStyle& style, float window_width);

// Text formats are made again when absent or made for a scale more than 0.01 away.
bool text_formats_stale(std::optional<float> made_for, float scale);

struct BoxOrigin {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const BoxOrigin&) const = default;
};
// Top-left corner of a box of the given size in a window of the given size.
BoxOrigin box_origin(Placement placement, float box_width, float box_height, float window_width,
                     float window_height, const OverlayStyle& style);

// Box: black at 0.62 × opacity. Text: white at the line's opacity, components
// 2.5 on an scRGB swap chain (200 nits).
constexpr float box_alpha(float opacity) { return 0.62f * opacity; }
constexpr float text_component(bool hdr_output) { return hdr_output ? 2.5f : 1.0f; }

} // namespace ls

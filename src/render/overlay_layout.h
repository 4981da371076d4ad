#pragma once
// From what DirectWrite measured for a line to where its box and text go: the
// step between the layout rules (overlay_style.h) and the drawing calls.

#include "render/overlay_style.h"

#include <cstdint>

namespace ls {

// DWRITE_TEXT_METRICS of a laid-out line, after its width was narrowed to
// max(ceil(width), 1).
struct TextMetrics {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct OverlayBox {
    float x = 0.0f; // the rounded rectangle
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float text_x = 0.0f; // origin of the text layout, whole pixels
    float text_y = 0.0f;
    bool operator==(const OverlayBox&) const = default;
};

// The box is the text plus the inset on every side, placed by box_origin; the
// text sits inside the inset, moved by the layout's own offsets and rounded.
OverlayBox overlay_box(Placement placement, const TextMetrics& metrics, const OverlayStyle& style,
                       float window_width, float window_height);

} // namespace ls

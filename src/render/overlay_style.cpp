/*
 * Pure layout arithmetic: the DPI gives a scale, the scale a style, and the style's margin and
 * inset then limit the text width and position the box.
 */
#include "render/overlay_style.h"

#include <algorithm>
#include <cmath>

namespace ls {

// 144 dpi gives 1.5; a dpi of 0 gives 0.5, so sizes never collapse to zero.
float overlay_scale(std::uint32_t dpi) { return std::max(static_cast<float>(dpi) / 96.0f, 0.5f); }

OverlayStyle overlay_style(float scale) {
    return {14.0f * scale, 20.0f * scale, 16.0f * scale, 10.0f * scale, 8.0f * scale};
}

float max_text_width(const OverlayStyle& style, float window_width) {
    return std::max(window_width - 2.0f * style.margin - 2.0f * style.inset, 50.0f);
}

bool text_formats_stale(std::optional<float> made_for, float scale) {
    // The negated comparison makes a NaN difference count as stale too.
    return !made_for || !(std::fabs(*made_for - scale) <= 0.01f);
}

BoxOrigin box_origin(Placement placement, float box_width, float box_height, float window_width,
                     float window_height, const OverlayStyle& style) {
    switch (placement) {
    case Placement::TopLeft: return {style.margin, style.margin};
    case Placement::Centre: return {(window_width - box_width) * 0.5f, (window_height - box_height) * 0.5f};
    case Placement::BottomCentre:
        return {(window_width - box_width) * 0.5f, window_height - box_height - 2.0f * style.margin};
    }
    // Reached only by a value outside the enum, which is placed like TopLeft.
    return {style.margin, style.margin};
}

} // namespace ls

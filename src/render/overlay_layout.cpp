#include "render/overlay_layout.h"

#include <algorithm>
#include <cmath>

namespace ls {

OverlayLayout overlay_layout(std::uint32_t dpi, std::uint32_t window_width, std::uint32_t window_height) {
    OverlayLayout l;
    l.scale = std::max(static_cast<float>(dpi) / 96.0f, 0.5f);
    l.small_font = 14.0f * l.scale;
    l.large_font = 20.0f * l.scale;
    l.margin = 16.0f * l.scale;
    l.inset = 10.0f * l.scale;
    l.corner_radius = 8.0f * l.scale;
    const float W = static_cast<float>(std::max<std::uint32_t>(window_width, 1));
    l.max_text_width = std::max(W - 2.0f * l.margin - 2.0f * l.inset, 50.0f);
    l.max_text_height = static_cast<float>(std::max<std::uint32_t>(window_height, 1));
    return l;
}

bool text_formats_stale(std::optional<float> made_for, float scale) {
    return !made_for || std::fabs(*made_for - scale) > 0.01f;
}

OverlayBox overlay_box(Placement placement, const TextMetrics& metrics, const OverlayLayout& layout,
                       std::uint32_t window_width, std::uint32_t window_height) {
    const float W = static_cast<float>(std::max<std::uint32_t>(window_width, 1));
    const float H = static_cast<float>(std::max<std::uint32_t>(window_height, 1));
    OverlayBox box;
    box.width = metrics.width + 2.0f * layout.inset;
    box.height = metrics.height + 2.0f * layout.inset;
    switch (placement) {
    case Placement::TopLeft:
        box.x = layout.margin;
        box.y = layout.margin;
        break;
    case Placement::Centre:
        box.x = (W - box.width) * 0.5f;
        box.y = (H - box.height) * 0.5f;
        break;
    case Placement::BottomCentre:
        box.x = (W - box.width) * 0.5f;
        box.y = H - box.height - 2.0f * layout.margin;
        break;
    }
    box.text_x = std::round(box.x + layout.inset - metrics.left);
    box.text_y = std::round(box.y + layout.inset - metrics.top);
    return box;
}

OverlayColours overlay_colours(float opacity, bool hdr_output) {
    const float o = std::clamp(opacity, 0.0f, 1.0f);
    return {0.62f * o, hdr_output ? 2.5f : 1.0f, o};
}

} // namespace ls

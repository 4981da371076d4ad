/*
 * Pads a measured text into a box, then derives the text origin from the placed box.
 */
#include "render/overlay_layout.h"

#include <cmath>

namespace ls {

OverlayBox overlay_box(Placement placement, const TextMetrics& metrics, const OverlayStyle& style,
                       float window_width, float window_height) {
    OverlayBox box;
    box.width = metrics.width + 2.0f * style.inset;
    box.height = metrics.height + 2.0f * style.inset;
    const BoxOrigin origin = box_origin(placement, box.width, box.height, window_width, window_height, style);
    box.x = origin.x;
    box.y = origin.y;
    // Only the text origin is rounded. With box.x 16, inset 10 and left 0.4, text_x is round(25.6)
    // = 26.
    box.text_x = std::round(box.x + style.inset - metrics.left);
    box.text_y = std::round(box.y + style.inset - metrics.top);
    return box;
}

} // namespace ls

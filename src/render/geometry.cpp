#include "render/geometry.h"

#include <algorithm>
#include <cmath>

namespace ls {

float display_aspect(const PictureGeometry& g) {
    switch (g.aspect) {
    case AspectChoice::Wide: return 16.0f / 9.0f;
    case AspectChoice::Classic: return 4.0f / 3.0f;
    // Shown as 21:9 in the menu; the panels sold as 21:9 are 64:27.
    case AspectChoice::Ultrawide: return 64.0f / 27.0f;
    case AspectChoice::Auto:
    case AspectChoice::Stretch:
    case AspectChoice::Fill: break;
    }
    const float num = static_cast<float>(std::max<std::uint32_t>(g.pixel_aspect_num, 1)) *
                      static_cast<float>(g.picture_width);
    const float den = static_cast<float>(std::max<std::uint32_t>(g.pixel_aspect_den, 1)) *
                      static_cast<float>(std::max<std::uint32_t>(g.picture_height, 1));
    return num / den;
}

DestRect destination_rect(const PictureGeometry& g) {
    const float W = static_cast<float>(std::max<std::uint32_t>(g.window_width, 1));
    const float H = static_cast<float>(std::max<std::uint32_t>(g.window_height, 1));
    if (g.aspect == AspectChoice::Stretch) return {0.0f, 0.0f, W, H};

    const float a = display_aspect(g);
    const float fit = W / a;
    float h = g.aspect == AspectChoice::Fill ? std::max(H, fit) : std::min(H, fit);
    // A picture without width gives an infinite fit: fall back to the window
    // height rather than carry an infinity into the viewport.
    if (!std::isfinite(fit)) h = H;
    const float height = std::round(h);
    const float width = std::round(a * h);
    const float x = std::floor((W - width) * 0.5f);
    const float y = std::floor((H - height) * 0.5f);
    return {x, y, width, height};
}

} // namespace ls

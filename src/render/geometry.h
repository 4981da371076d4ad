#pragma once
// Where in the window the picture goes: the destination rectangle of the
// scaling pass, computed before each present on the render thread. The
// rectangle is the viewport, so what it leaves uncovered stays black and what
// lies outside the window is clipped.

#include "settings/settings_model.h"

#include <cstdint>
#include <optional>

namespace ls {

// 32-bit floats like the viewport; x and y may be negative and the rectangle
// may be larger than the window (the crop of "fill").
struct DestRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const DestRect&) const = default;
};

struct PictureGeometry {
    std::uint32_t window_width = 1;  // swap chain, at least 1
    std::uint32_t window_height = 1;
    std::uint32_t picture_width = 0; // intermediate picture
    std::uint32_t picture_height = 0;
    std::uint32_t pixel_aspect_num = 1;
    std::uint32_t pixel_aspect_den = 1;
    AspectChoice aspect = AspectChoice::Auto;
};

// The display aspect of a choice; "auto" and "fill" take it from the picture
// size and pixel aspect (0 counts as 1). Not meaningful for "stretch".
float display_aspect(const PictureGeometry& g);

// The rectangle, centred, sides rounded to whole pixels (halves away from
// zero), an odd leftover pixel going to the right or bottom bar.
DestRect destination_rect(const PictureGeometry& g);

} // namespace ls

#pragma once
// What one conversion applies: the render choices resolved against the frame's
// colour description. Pure functions, used by the render thread before each
// conversion and by the geometry; no platform code.

#include "capture/frame.h"
#include "render/shared_state.h"
#include "settings/settings_model.h"

#include <cstdint>
#include <optional>

namespace ls {

// The sharp byte of a renderer that has not converted a picture yet.
constexpr std::uint8_t sharp_not_converted = 2;

struct RenderParams {
    PixelAspect pixel_aspect;                // from the frame's colour description
    AspectChoice aspect = AspectChoice::Auto;
    Matrix matrix = Matrix::Auto;            // resolved
    Transfer transfer = Transfer::Auto;      // resolved
    bool full_range = false;                 // resolved
    std::uint8_t sharp = sharp_not_converted; // 0 or 1 once a picture was converted
    bool operator==(const RenderParams&) const = default;
};

// A choice wins over the frame unless it is "auto".
RenderParams resolve_render_params(const RenderChoices& choices, const ColorInfo& color);

// PQ and HLG pictures take the HDR paths; SDR (and an unresolved Auto) do not.
constexpr bool is_hdr(Transfer transfer) { return transfer == Transfer::Pq || transfer == Transfer::Hlg; }

enum class FieldOrder : std::uint8_t { Progressive, TopFirst, BottomFirst };

// "off" keeps frames whole; "top"/"bottom" force an order; "auto" follows the
// frame: absent = progressive, true = top first, false = bottom first.
FieldOrder resolve_field_order(DeinterlaceChoice choice, std::optional<bool> interlaced);

// Parity of the rows kept when a frame's first (or second) field is shown:
// 0 = rows 0, 2, 4 … (top field), 1 = rows 1, 3, 5 …; none when progressive.
std::optional<std::uint32_t> first_field(FieldOrder order);
std::optional<std::uint32_t> second_field(FieldOrder order);

} // namespace ls

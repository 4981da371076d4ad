/*
 * Settles what a conversion uses by weighing the user's choices against the frame's colour
 * description, and turns the field order into row parities for the two passes over an interlaced
 * frame.
 */
#include "render/render_params.h"

namespace ls {

RenderParams resolve_render_params(const RenderChoices& choices, const ColorInfo& color) {
    RenderParams params;
    params.pixel_aspect = color.pixel_aspect;
    params.aspect = choices.aspect;
    // With Auto on both sides the result stays Auto.
    params.matrix = choices.matrix != Matrix::Auto ? choices.matrix : color.matrix;
    params.transfer = choices.hdr != Transfer::Auto ? choices.hdr : color.hdr;
    switch (choices.range) {
    case RangeChoice::Auto: params.full_range = color.full_range; break;
    case RangeChoice::Limited: params.full_range = false; break;
    case RangeChoice::Full: params.full_range = true; break;
    }
    // Writes 0 or 1, never sharp_not_converted, which the render loop reads as having no picture.
    params.sharp = choices.sharp ? 1 : 0;
    return params;
}

FieldOrder resolve_field_order(DeinterlaceChoice choice, std::optional<bool> interlaced) {
    // A forced order ignores the frame, so even a progressive one is split into fields.
    switch (choice) {
    case DeinterlaceChoice::Off: return FieldOrder::Progressive;
    case DeinterlaceChoice::Top: return FieldOrder::TopFirst;
    case DeinterlaceChoice::Bottom: return FieldOrder::BottomFirst;
    case DeinterlaceChoice::Auto: break;
    }
    // Presence is tested before the value: a contained false means bottom first, not progressive.
    if (!interlaced) return FieldOrder::Progressive;
    return *interlaced ? FieldOrder::TopFirst : FieldOrder::BottomFirst;
}

std::optional<std::uint32_t> first_field(FieldOrder order) {
    switch (order) {
    case FieldOrder::TopFirst: return 0u;
    case FieldOrder::BottomFirst: return 1u;
    case FieldOrder::Progressive: break;
    }
    return std::nullopt;
}

// Must stay the opposite parity of first_field: TopFirst shows 0 then 1, BottomFirst 1 then 0.
std::optional<std::uint32_t> second_field(FieldOrder order) {
    switch (order) {
    case FieldOrder::TopFirst: return 1u;
    case FieldOrder::BottomFirst: return 0u;
    case FieldOrder::Progressive: break;
    }
    return std::nullopt;
}

} // namespace ls

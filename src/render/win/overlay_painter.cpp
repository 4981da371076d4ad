// The overlay part of GpuDevice: boxes and texts with Direct2D and DirectWrite.

#include "render/win/gpu_device.h"

#include <cmath>

namespace ls::win {
namespace {

ComPtr<IDWriteTextFormat> make_format(IDWriteFactory* dwrite, float size, DWRITE_FONT_WEIGHT weight) {
    ComPtr<IDWriteTextFormat> format;
    if (FAILED(dwrite->CreateTextFormat(L"Segoe UI", nullptr, weight, DWRITE_FONT_STYLE_NORMAL,
                                        DWRITE_FONT_STRETCH_NORMAL, size, L"", &format))) {
        return nullptr;
    }
    return format;
}

} // namespace

// The scale goes with the formats, so the next ensure_text_formats has to build both again.
void GpuDevice::drop_text_formats() {
    small_format_.Reset();
    large_format_.Reset();
    formats_scale_.reset();
}

// Reuses the two formats while the scale still fits. New ones are built in locals and stored
// together, so a failure leaves both members empty and the next call tries again.
bool GpuDevice::ensure_text_formats(float scale) {
    if (small_format_ && large_format_ && !text_formats_stale(formats_scale_, scale)) return true;
    drop_text_formats();
    const OverlayStyle style = overlay_style(scale);
    ComPtr<IDWriteTextFormat> small = make_format(dwrite_.Get(), style.small_size, DWRITE_FONT_WEIGHT_NORMAL);
    ComPtr<IDWriteTextFormat> large = make_format(dwrite_.Get(), style.large_size, DWRITE_FONT_WEIGHT_SEMI_BOLD);
    if (!small || !large) return false;
    small_format_ = std::move(small);
    large_format_ = std::move(large);
    formats_scale_ = scale;
    return true;
}

void GpuDevice::draw_overlay(ID2D1Bitmap1* target, float width, float height, bool hdr_output,
                             const OverlayDrawing& drawing) {
    // Leaves before BeginDraw, so an empty overlay or a missing bitmap costs no drawing at all.
    if (drawing.lines.empty() || !target) return;
    if (!ensure_text_formats(drawing.scale)) return;
    const OverlayStyle style = overlay_style(drawing.scale);
    const float k = text_component(hdr_output);
    // BeginDraw and EndDraw must stay paired. That is why a line that fails inside the loop is
    // skipped with continue: the lines after it are still drawn and EndDraw is still reached.
    d2d_->SetTarget(target);
    d2d_->BeginDraw();
    for (const OverlayLine& line : drawing.lines) {
        const std::wstring text = widen(line.text);
        ComPtr<IDWriteTextLayout> layout;
        // The first layout gets the full permitted width, so wrapping is settled before the box is
        // sized.
        if (FAILED(dwrite_->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()),
                                             line.large ? large_format_.Get() : small_format_.Get(),
                                             max_text_width(style, width), height, &layout))) {
            continue;
        }
        if (line.placement != Placement::TopLeft) layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        DWRITE_TEXT_METRICS metrics{};
        if (FAILED(layout->GetMetrics(&metrics))) continue;
        // Shrink the layout to the text so a centred text sits in its own box.
        layout->SetMaxWidth(std::max(std::ceil(metrics.width), 1.0f));
        // Measured again because the offset of centred text depends on the layout width: text 200
        // wide in a layout of 600 starts at 200, but at 0 once the layout is 200 wide.
        if (FAILED(layout->GetMetrics(&metrics))) continue;
        // The inset is added on both sides: with text 200 wide and an inset of 8, the box is 216
        // wide.
        const float box_width = metrics.width + 2.0f * style.inset;
        const float box_height = metrics.height + 2.0f * style.inset;
        const BoxOrigin origin = box_origin(line.placement, box_width, box_height, width, height, style);
        const D2D1_COLOR_F black{0.0f, 0.0f, 0.0f, box_alpha(line.opacity)};
        // The same value k for red, green and blue keeps the text neutral; it depends on whether
        // the output is HDR.
        const D2D1_COLOR_F white{k, k, k, line.opacity};
        ComPtr<ID2D1SolidColorBrush> box_brush;
        ComPtr<ID2D1SolidColorBrush> text_brush;
        if (FAILED(d2d_->CreateSolidColorBrush(&black, nullptr, &box_brush)) ||
            FAILED(d2d_->CreateSolidColorBrush(&white, nullptr, &text_brush))) {
            continue;
        }
        const D2D1_ROUNDED_RECT box{{origin.x, origin.y, origin.x + box_width, origin.y + box_height},
                                    style.radius, style.radius};
        d2d_->FillRoundedRectangle(&box, box_brush.Get());
        // Subtracting the measured left and top puts the text itself, not the layout's corner, one
        // inset inside the box. Rounding keeps the text at whole coordinates: 10.4 + 8 - 0 gives
        // 18.
        const D2D1_POINT_2F at{std::round(origin.x + style.inset - metrics.left),
                               std::round(origin.y + style.inset - metrics.top)};
        d2d_->DrawTextLayout(at, layout.Get(), text_brush.Get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
    }
    d2d_->EndDraw(); // a failure here only loses this overlay
    d2d_->SetTarget(nullptr); // the target's owner decides how long it lives
}

} // namespace ls::win

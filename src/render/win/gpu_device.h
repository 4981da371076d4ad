#pragma once
// The device side of the Windows renderer: the Direct3D 11 device and
// context, the shaders, samplers and constant buffer, Direct2D and
// DirectWrite, the source textures, the converted picture, both passes, the
// overlay drawing and the read-back. It needs no swap chain: the window's
// renderer (win_renderer.h) draws through it into its back buffer, and
// screenshots and tests draw through it into offscreen targets.
//
// Thread: the render thread makes, drives and drops it; every object it holds
// belongs to that thread (the Direct2D factory is single-threaded). Failures
// are HRESULT values; nothing throws.

#include "base/hresult.h"
#include "capture/frame.h"
#include "render/gpu_plan.h"
#include "render/overlay_style.h"
#include "render/render_params.h"
#include "render/renderer.h"
#include "render/shader_source.h"
#include "render/win/d3d.h"
#include "render/win/shader_compiler.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ls::win {

// A texture drawn into: its render-target view and, when asked for, a
// Direct2D bitmap on it for the overlay.
struct DrawTarget {
    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11RenderTargetView> view;
    ComPtr<ID2D1Bitmap1> bitmap; // absent: no overlay on this target
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Rows of a texture read back, top row first, width × bytes_per_texel each.
struct TextureRows {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_texel = 0;
    std::vector<std::uint8_t> bytes;
};

DXGI_FORMAT dxgi_format(TexelFormat format);
DXGI_FORMAT dxgi_format(IntermediateFormat format);

class GpuDevice {
public:
    // Device (default adapter, hardware driver, BGRA support, feature levels
    // 11.1 down to 10.0), its immediate context, the DXGI device and the
    // adapter's name. Null on failure, with the failing step.
    static std::unique_ptr<GpuDevice> open(CreateFailure& failure);
    // Shaders from `shader_text`, samplers, constant buffer, Direct2D device
    // context (96 DPI) and the DirectWrite factory, in this order. On failure the
    // objects of this step are released and the step is named.
    bool build_pipeline(std::string_view shader_text, CreateFailure& failure, std::FILE* errors = stderr);
    // Both, without any window: screenshots, tools and tests.
    static std::unique_ptr<GpuDevice> create_offscreen(CreateFailure& failure,
                                                       std::string_view shader_text = shader_source(),
                                                       std::FILE* errors = stderr);

    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;
    ~GpuDevice();

    ID3D11Device* device() const { return device_.Get(); }
    ID3D11DeviceContext* context() const { return context_.Get(); }
    IDXGIDevice1* dxgi_device() const { return dxgi_device_.Get(); }
    ID2D1DeviceContext* d2d() const { return d2d_.Get(); }
    const std::string& adapter_name() const { return adapter_name_; }

    // Source textures fitting the frame (remade when format or size change;
    // when making them fails the old ones stay), then the planes copied straight
    // from the frame's buffer. A buffer shorter than its layout is refused.
    Hresult upload(const CapturedFrame& frame);
    bool has_source() const { return plane0_.view != nullptr; }

    // The converted picture at this size and format, all mips, remade only on change.
    Hresult ensure_intermediate(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format);
    // The conversion pass over the uploaded frame; nothing without one.
    Hresult convert(const RenderParams& params, std::optional<std::uint32_t> field);
    bool has_picture() const { return intermediate_.srv != nullptr && params_.sharp != sharp_not_converted; }
    std::uint32_t picture_width() const { return intermediate_.width; }
    std::uint32_t picture_height() const { return intermediate_.height; }
    std::uint32_t picture_mips() const { return intermediate_.mips; }
    DXGI_FORMAT picture_format() const { return intermediate_.format; }
    ID3D11Texture2D* picture_texture() const { return intermediate_.texture.Get(); }
    const RenderParams& params() const { return params_; }

    // The scaling pass into `view` at `rect` (target pixels; outside parts are
    // clipped). Nothing without a converted picture.
    void scale_pass(ID3D11RenderTargetView* view, const RectF& rect, OutputMode mode, bool sharp);

    // The overlay's boxes and texts on a Direct2D target of this size. Lines
    // that cannot be laid out are skipped; failures never reach the picture.
    void draw_overlay(ID2D1Bitmap1* target, float width, float height, bool hdr_output,
                      const OverlayDrawing& drawing);
    // Made again on the next overlay draw (after an HDR switch).
    void drop_text_formats();

    // A render target of this size and format (default usage),
    // with a Direct2D bitmap on it when `overlay` is set.
    Hresult make_target(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format, bool overlay,
                        DrawTarget& out);
    // A Direct2D bitmap over a DXGI surface (back buffer or texture).
    Hresult make_bitmap(IDXGISurface* surface, DXGI_FORMAT format, D2D1_ALPHA_MODE alpha,
                        ComPtr<ID2D1Bitmap1>& out);
    // Copies the texture (mip 0) into a staging texture and reads its rows.
    Hresult read_texture(ID3D11Texture2D* texture, TextureRows& out);
    // The screenshot: the picture at its own size, BGRA, smooth, HDR tone-mapped.
    ReadBack read_picture();

private:
    GpuDevice() = default;
    Hresult write_constants(const ConstantBlock& block);
    void bind_pass(ID3D11RenderTargetView* view, const RectF& viewport, ID3D11PixelShader* shader,
                   ID3D11ShaderResourceView* s0, ID3D11ShaderResourceView* s1);
    void unbind_pass();
    bool ensure_text_formats(float scale);

    struct Plane {
        ComPtr<ID3D11Texture2D> texture;
        ComPtr<ID3D11ShaderResourceView> view;
    };
    struct Intermediate {
        ComPtr<ID3D11Texture2D> texture;
        ComPtr<ID3D11RenderTargetView> rtv; // mip 0
        ComPtr<ID3D11ShaderResourceView> srv; // all mips
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t mips = 0;
        DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    };

    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    ComPtr<IDXGIDevice1> dxgi_device_;
    std::string adapter_name_;

    CompiledShaders shaders_;
    ComPtr<ID3D11SamplerState> linear_;
    ComPtr<ID3D11SamplerState> point_;
    ComPtr<ID3D11Buffer> constants_;
    ComPtr<ID2D1DeviceContext> d2d_;
    ComPtr<IDWriteFactory> dwrite_;

    Plane plane0_;
    Plane plane1_;
    std::uint8_t source_format_ = 255; // PixelFormat code, 255 = none
    std::uint32_t source_width_ = 0;
    std::uint32_t source_height_ = 0;

    Intermediate intermediate_;
    RenderParams params_;

    ComPtr<IDWriteTextFormat> small_format_;
    ComPtr<IDWriteTextFormat> large_format_;
    std::optional<float> formats_scale_;
};

} // namespace ls::win

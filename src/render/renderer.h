#pragma once
// Port to the graphics device (Direct3D 11, DXGI, Direct2D and DirectWrite on
// Windows, render/win). One Renderer holds every graphics object of the
// program: device, swap chain, source textures, the converted picture and the
// overlay's text formats.
//
// Threads: made, driven and dropped by the render thread only; no call blocks
// on the display (presents use sync interval 0). Ownership: the render thread
// owns the Renderer; frames are only read during upload. Failures are values:
// an operation answers a RenderStatus, and one that says device_lost means the
// renderer is useless and is dropped (the next pass creates a new one). No
// exception crosses this port.

#include "base/event.h"
#include "base/hresult.h"
#include "capture/frame.h"
#include "render/gpu_plan.h"
#include "render/overlay_style.h"
#include "render/render_params.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls {

struct RenderStatus {
    Hresult hr = hr_ok;
    bool device_lost = false; // drop the renderer
    bool ok() const { return succeeded(hr); }
    static RenderStatus success() { return {}; }
    static RenderStatus failure(Hresult code) { return {code, is_device_loss(code)}; }
    static RenderStatus loss(Hresult code) { return {code, true}; }
    // The device was removed, hung, reset or its driver failed.
    static constexpr bool is_device_loss(Hresult code) {
        return code == hresult(0x887A0005) || code == hresult(0x887A0006) || code == hresult(0x887A0007) ||
               code == hresult(0x887A0020);
    }
};

// The picture read back: width × height BGRA pixels, top row first, no padding.
struct PictureRows {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

struct ReadBack {
    RenderStatus status;
    std::optional<PictureRows> picture; // present exactly when status is ok
};

// What one present shows: the back buffer is cleared to opaque black, the
// picture (when one was converted) is scaled into `picture_rect`, then the
// overlay lines are drawn on top.
struct FrameDrawing {
    std::optional<RectF> picture_rect; // none: black only
    OutputMode mode = OutputMode::Direct;
    bool sharp = false;
    OverlayDrawing overlay;
};

// Facts the render loop reads between calls; kept current by the renderer.
struct RendererInfo {
    std::string adapter_name;       // of the adapter in use; empty when unknown
    bool tearing_supported = false;
    std::uint32_t swap_width = 1;   // at least 1
    std::uint32_t swap_height = 1;
    bool has_back_buffer = false;   // false after a failed back-buffer step: resize again
    bool hdr_output = false;        // the swap chain is half-float scRGB
    // Signalled when the swap chain can take a frame without blocking; null when
    // the system gave none. Owned by the renderer; wait on it with wait_any.
    Event* frame_latency = nullptr;
    // The converted picture's size; 0 × 0 before the first conversion.
    std::uint32_t picture_width = 0;
    std::uint32_t picture_height = 0;
    RenderParams params;            // of the picture last converted (sharp 2 before)
};

class Renderer {
public:
    virtual ~Renderer() = default;

    const RendererInfo& info() const { return info_; }

    // Follows the window's client size (each at least 1). Any failure is device-level.
    virtual RenderStatus resize(std::uint32_t width, std::uint32_t height) = 0;
    // Switches the swap chain between 8-bit SDR and half-float scRGB. Any failure
    // is device-level; a refused colour-space change is not a failure.
    virtual RenderStatus set_hdr_output(bool on) = 0;
    // Copies the frame's planes into source textures that fit it (remade only when
    // format or size change). The frame may go back to its pool afterwards. On
    // failure the textures of the previous frame stay.
    virtual RenderStatus upload(const CapturedFrame& frame) = 0;
    // Converts the uploaded frame into the picture with these parameters; with a
    // field parity only those rows are kept and the others interpolated. Without
    // an uploaded frame nothing happens (success). On failure the previous
    // picture stays.
    virtual RenderStatus convert(const RenderParams& params, std::optional<std::uint32_t> field) = 0;
    // Draws one present's contents into the back buffer.
    virtual RenderStatus draw(const FrameDrawing& drawing) = 0;
    // Presents with sync interval 0; tearing only when the system supports it.
    // Any failure is device-level.
    virtual RenderStatus present(bool tearing) = 0;
    // The picture at its own size for a screenshot: smooth filter, HDR
    // tone-mapped to SDR, no overlay. Fails without a picture.
    virtual ReadBack read_picture() = 0;

protected:
    RendererInfo info_;
};

// Which creation step failed and how.
enum class CreateStep : std::uint8_t {
    Device,        // D3D11CreateDevice
    DxgiDevice,    // IDXGIDevice1
    Factory,       // CreateDXGIFactory2
    SwapChain,     // CreateSwapChainForHwnd
    FrameLatency,  // IDXGISwapChain2, SetMaximumFrameLatency, GetFrameLatencyWaitableObject
    Shaders,       // d3dcompiler_47.dll, D3DCompile, Create*Shader
    Samplers,
    ConstantBuffer,
    Direct2D,      // factory, device, device context
    DirectWrite,
    BackBuffer,    // render-target view of buffer 0
};

struct CreateFailure {
    CreateStep step = CreateStep::Device;
    Hresult hr = hr_ok;
    bool operator==(const CreateFailure&) const = default;
};

struct CreatedRenderer {
    std::unique_ptr<Renderer> renderer; // present on success
    CreateFailure failure;              // meaningful without a renderer
};

// The platform side the render loop creates renderers with, bound to the main
// window. Called on the render thread.
class GraphicsPlatform {
public:
    virtual ~GraphicsPlatform() = default;
    // A renderer for the window at this client size (each at least 1). Everything
    // made before a failing step is released; the loop retries later.
    virtual CreatedRenderer create_renderer(std::uint32_t width, std::uint32_t height) = 0;
    // Whether the monitor the window is on is in HDR mode; false on any failure.
    virtual bool check_hdr_monitor() = 0;
};

} // namespace ls

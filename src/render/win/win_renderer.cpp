/*
 * Drives a window's swap chain and leaves the picture work to a GpuDevice. A frame passes through
 * upload, convert, draw and present, while info_ tells the caller the sizes, the output mode and
 * the last conversion. The back-buffer view and the Direct2D bitmap both refer to the swap chain's
 * buffer, so resizing and the HDR switch release them first and make them again afterwards. Errors
 * of the swap chain are returned as a loss, errors of upload and convert as a failure.
 */
#include "render/win/win_renderer.h"

#include "base/event.h"
#include "render/win/gpu_device.h"

#include <algorithm>

namespace ls::win {
namespace {

Hresult hr_of(HRESULT hr) { return static_cast<Hresult>(hr); }

class WinRenderer final : public Renderer {
public:
    static CreatedRenderer create(HWND window, std::uint32_t width, std::uint32_t height);

    RenderStatus resize(std::uint32_t width, std::uint32_t height) override;
    RenderStatus set_hdr_output(bool on) override;
    RenderStatus upload(const CapturedFrame& frame) override;
    RenderStatus convert(const RenderParams& params, std::optional<std::uint32_t> field) override;
    RenderStatus draw(const FrameDrawing& drawing) override;
    RenderStatus present(bool tearing) override;
    ReadBack read_picture() override;

    ~WinRenderer() override { release_back_buffer(); }

private:
    WinRenderer() = default;
    void release_back_buffer();
    Hresult make_back_buffer();

    // Declared first and so destroyed last, after the swap chain and the views made from its
    // device.
    std::unique_ptr<GpuDevice> gpu_;
    ComPtr<IDXGISwapChain1> swap_chain_;
    std::unique_ptr<Event> waitable_; // the swap chain's frame-latency object, closed with it
    ComPtr<ID3D11RenderTargetView> back_buffer_view_;
    ComPtr<ID2D1Bitmap1> d2d_target_;
    // Kept because ResizeBuffers must be given the same flags the swap chain was created with.
    UINT swap_flags_ = 0;
};

CreatedRenderer fail(CreateStep step, Hresult hr) { return {nullptr, {step, hr}}; }

// Builds the renderer step by step. Each early return drops `r`, which releases whatever exists by
// then, and names the step that failed.
CreatedRenderer WinRenderer::create(HWND window, std::uint32_t width, std::uint32_t height) {
    // DXGI reads a zero size as "use the window's size"; with at least 1 x 1, the size stored in
    // info_ is the real one.
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    std::unique_ptr<WinRenderer> r(new WinRenderer());
    CreateFailure failure;
    r->gpu_ = GpuDevice::open(failure);
    if (!r->gpu_) return {nullptr, failure};
    r->info_.adapter_name = r->gpu_->adapter_name();

    ComPtr<IDXGIFactory2> factory;
    if (HRESULT hr = CreateDXGIFactory2(0, __uuidof(IDXGIFactory2), reinterpret_cast<void**>(factory.GetAddressOf()));
        FAILED(hr)) {
        return fail(CreateStep::Factory, hr_of(hr));
    }
    ComPtr<IDXGIFactory5> factory5;
    BOOL tearing = FALSE;
    // An older DXGI without this interface, or a failed query, means no tearing support and does
    // not stop creation.
    if (FAILED(factory.As(&factory5)) ||
        FAILED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof tearing))) {
        tearing = FALSE;
    }
    r->info_.tearing_supported = tearing != FALSE;

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = width;
    desc.Height = height;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    // With no scaling, the buffer is shown at its own size and not stretched to the window until
    // resize catches up.
    desc.Scaling = DXGI_SCALING_NONE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    r->swap_flags_ = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    if (r->info_.tearing_supported) r->swap_flags_ |= DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING;
    desc.Flags = r->swap_flags_;
    if (HRESULT hr = factory->CreateSwapChainForHwnd(r->gpu_->device(), window, &desc, nullptr, nullptr,
                                                     &r->swap_chain_);
        FAILED(hr)) {
        return fail(CreateStep::SwapChain, hr_of(hr));
    }

    ComPtr<IDXGISwapChain2> swap2;
    if (HRESULT hr = r->swap_chain_.As(&swap2); FAILED(hr)) return fail(CreateStep::FrameLatency, hr_of(hr));
    // At most one frame may be queued, which keeps latency low; the waitable object signals when
    // the next one can be accepted.
    if (HRESULT hr = swap2->SetMaximumFrameLatency(1); FAILED(hr)) return fail(CreateStep::FrameLatency, hr_of(hr));
    HANDLE waitable = swap2->GetFrameLatencyWaitableObject();
    if (!waitable) return fail(CreateStep::FrameLatency, hr_of(E_HANDLE));
    // The loop waits on the object itself, together with its own events.
    r->waitable_ = Event::adopt(waitable, true);
    if (!r->waitable_) return fail(CreateStep::FrameLatency, hr_of(E_HANDLE));
    // A plain pointer into the renderer, valid no longer than the renderer itself.
    r->info_.frame_latency = r->waitable_.get();

    // Full screen is never exclusive; a refusal changes nothing.
    factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);

    if (!r->gpu_->build_pipeline(shader_source(), failure)) return {nullptr, failure};

    r->info_.swap_width = width;
    r->info_.swap_height = height;
    r->info_.hdr_output = false;
    r->info_.params = RenderParams{};
    // Comes after info_ is filled in, because make_back_buffer reads hdr_output to choose the
    // bitmap format.
    if (Hresult hr = r->make_back_buffer(); failed(hr)) return fail(CreateStep::BackBuffer, hr);
    return {std::move(r), {}};
}

// Gives up every reference this class holds to the back buffer, since ResizeBuffers fails while
// one is left. The contexts are unbound first because a bound target is a reference too.
void WinRenderer::release_back_buffer() {
    // create() can drop a renderer whose device never opened.
    if (!gpu_) return;
    gpu_->context()->OMSetRenderTargets(0, nullptr, nullptr);
    if (gpu_->d2d()) gpu_->d2d()->SetTarget(nullptr);
    d2d_target_.Reset();
    back_buffer_view_.Reset();
    info_.has_back_buffer = false;
    // Direct3D 11 may put off destroying released objects; the flush makes it happen before the
    // buffers are resized.
    gpu_->context()->Flush();
}

Hresult WinRenderer::make_back_buffer() {
    ComPtr<ID3D11Texture2D> buffer;
    // Index 0 serves for every frame: with a flip-discard chain in Direct3D 11 it stands for the
    // buffer to be drawn next, so one view is enough.
    if (HRESULT hr = swap_chain_->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(buffer.GetAddressOf()));
        FAILED(hr)) {
        return hr_of(hr);
    }
    if (HRESULT hr = gpu_->device()->CreateRenderTargetView(buffer.Get(), nullptr, &back_buffer_view_); FAILED(hr)) {
        return hr_of(hr);
    }
    info_.has_back_buffer = true;
    // Without the bitmap the overlay is simply not drawn.
    ComPtr<IDXGISurface> surface;
    if (SUCCEEDED(swap_chain_->GetBuffer(0, __uuidof(IDXGISurface), reinterpret_cast<void**>(surface.GetAddressOf())))) {
        // The bitmap's format has to match the buffer's, which is half float for HDR and 8-bit
        // BGRA otherwise.
        const bool hdr = info_.hdr_output;
        if (SUCCEEDED(gpu_->make_bitmap(surface.Get(), hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM,
                                        hdr ? D2D1_ALPHA_MODE_PREMULTIPLIED : D2D1_ALPHA_MODE_IGNORE, d2d_target_))) {
            gpu_->d2d()->SetTarget(d2d_target_.Get());
        }
    }
    return hr_ok;
}

RenderStatus WinRenderer::resize(std::uint32_t width, std::uint32_t height) {
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    release_back_buffer();
    // DXGI_FORMAT_UNKNOWN keeps the current format, so a resize leaves the HDR mode as it is.
    if (HRESULT hr = swap_chain_->ResizeBuffers(2, width, height, DXGI_FORMAT_UNKNOWN, swap_flags_); FAILED(hr)) {
        // By now the old view is gone, so draw() would refuse to work with what remains.
        return RenderStatus::loss(hr_of(hr));
    }
    info_.swap_width = width;
    info_.swap_height = height;
    if (Hresult hr = make_back_buffer(); failed(hr)) return RenderStatus::loss(hr);
    return RenderStatus::success();
}

RenderStatus WinRenderer::set_hdr_output(bool on) {
    release_back_buffer();
    const DXGI_FORMAT format = on ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
    // Same size, new format: only the pixel type changes here.
    if (HRESULT hr = swap_chain_->ResizeBuffers(2, info_.swap_width, info_.swap_height, format, swap_flags_);
        FAILED(hr)) {
        return RenderStatus::loss(hr_of(hr));
    }
    // A refused colour space is not an error: the picture stays, only its meaning differs.
    ComPtr<IDXGISwapChain3> swap3;
    if (SUCCEEDED(swap_chain_.As(&swap3))) {
        // G10 is linear light, matching the half-float buffer; G22 is the usual SDR gamma. Both
        // use the BT.709 primaries.
        swap3->SetColorSpace1(on ? DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709 : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    }
    // Must be set before make_back_buffer, which would otherwise pick the bitmap format of the
    // previous mode.
    info_.hdr_output = on;
    gpu_->drop_text_formats();
    if (Hresult hr = make_back_buffer(); failed(hr)) return RenderStatus::loss(hr);
    return RenderStatus::success();
}

RenderStatus WinRenderer::upload(const CapturedFrame& frame) {
    const Hresult hr = gpu_->upload(frame);
    return failed(hr) ? RenderStatus::failure(hr) : RenderStatus::success();
}

RenderStatus WinRenderer::convert(const RenderParams& params, std::optional<std::uint32_t> field) {
    const Hresult hr = gpu_->convert(params, field);
    if (failed(hr)) return RenderStatus::failure(hr);
    // Copied only after success, so a failed conversion leaves the previous values in info_.
    info_.params = gpu_->params();
    info_.picture_width = gpu_->picture_width();
    info_.picture_height = gpu_->picture_height();
    return RenderStatus::success();
}

RenderStatus WinRenderer::draw(const FrameDrawing& drawing) {
    // There is no view after a failed resize or HDR switch.
    if (!back_buffer_view_) return RenderStatus::failure(hr_of(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)));
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Flip-discard leaves the buffer's old content undefined, and the picture may not cover all of
    // it, so each frame starts from black.
    gpu_->context()->ClearRenderTargetView(back_buffer_view_.Get(), black);
    if (drawing.picture_rect) gpu_->scale_pass(back_buffer_view_.Get(), *drawing.picture_rect, drawing.mode, drawing.sharp);
    // Drawn after the picture so that it lies on top. The bitmap may be null, in which case
    // draw_overlay returns at once.
    gpu_->draw_overlay(d2d_target_.Get(), static_cast<float>(info_.swap_width), static_cast<float>(info_.swap_height),
                       info_.hdr_output, drawing.overlay);
    return RenderStatus::success();
}

RenderStatus WinRenderer::present(bool tearing) {
    // The tearing flag is valid only with sync interval 0 and a swap chain created with tearing
    // allowed, so the request alone is not enough.
    const UINT flags = tearing && info_.tearing_supported ? DXGI_PRESENT_ALLOW_TEARING : 0;
    // Success codes other than S_OK, such as the one for a covered window, are not treated as a
    // loss.
    if (HRESULT hr = swap_chain_->Present(0, flags); FAILED(hr)) return RenderStatus::loss(hr_of(hr));
    return RenderStatus::success();
}

ReadBack WinRenderer::read_picture() { return gpu_->read_picture(); }

class WinGraphicsPlatform final : public GraphicsPlatform {
public:
    explicit WinGraphicsPlatform(HWND window) : window_(window) {}
    CreatedRenderer create_renderer(std::uint32_t width, std::uint32_t height) override {
        // The win:: prefix is needed: inside the class the bare name would find this member
        // function instead.
        return win::create_renderer(window_, width, height);
    }
    bool check_hdr_monitor() override { return win::check_hdr_monitor(window_); }

private:
    HWND window_;
};

} // namespace

CreatedRenderer create_renderer(HWND window, std::uint32_t width, std::uint32_t height) {
    return WinRenderer::create(window, width, height);
}

std::unique_ptr<GraphicsPlatform> make_graphics_platform(HWND window) {
    return std::make_unique<WinGraphicsPlatform>(window);
}

// Walks through the outputs of each adapter until one shows the window's monitor. The factory is
// made anew on each call because an existing one keeps listing the displays as they were when it
// was created.
bool check_hdr_monitor(HWND window) {
    ComPtr<IDXGIFactory2> factory;
    if (FAILED(CreateDXGIFactory2(0, __uuidof(IDXGIFactory2), reinterpret_cast<void**>(factory.GetAddressOf())))) {
        return false;
    }
    // Falls back to the nearest monitor, so a window outside the desktop still gets an answer.
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    ComPtr<IDXGIAdapter1> adapter;
    for (UINT a = 0; SUCCEEDED(factory->EnumAdapters1(a, &adapter)); ++a) {
        ComPtr<IDXGIOutput> output;
        for (UINT o = 0; SUCCEEDED(adapter->EnumOutputs(o, &output)); ++o) {
            ComPtr<IDXGIOutput6> output6;
            DXGI_OUTPUT_DESC1 desc{};
            // An output that lacks this interface or cannot be described is passed over, and the
            // search goes on.
            if (SUCCEEDED(output.As(&output6)) && SUCCEEDED(output6->GetDesc1(&desc)) && desc.Monitor == monitor) {
                // The first match decides, whatever its answer; SDR and linear colour spaces give
                // false.
                return desc.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
            }
            output.Reset();
        }
        adapter.Reset();
    }
    return false;
}

} // namespace ls::win

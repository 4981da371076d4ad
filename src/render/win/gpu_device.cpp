/*
 * Draws a picture in two passes: upload() copies a captured frame into one or two plane textures,
 * convert() draws these into mip 0 of an intermediate texture, and scale_pass() draws that texture
 * into the caller's view. open() and then build_pipeline() have to succeed first. Both passes
 * share one constant buffer, so each writes its constants just before its own draw. The parameters
 * of the last conversion are kept for later scaling and screenshots. Source planes and the
 * intermediate texture are built in locals and moved into the members once complete, so a failed
 * remake leaves the previous ones in use.
 */
#include "render/win/gpu_device.h"

#include "base/utf.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>

namespace ls::win {
namespace {

Hresult hr_of(HRESULT hr) { return static_cast<Hresult>(hr); }

// The adapter's description up to its first NUL; empty when it is not valid UTF-16.
std::string adapter_text(const WCHAR (&description)[128]) {
    // The bound is tested before the element, so a description that fills all 128 units without a
    // NUL is not read past its end.
    std::size_t length = 0;
    while (length < 128 && description[length] != 0) ++length;
    const std::u16string_view text(reinterpret_cast<const char16_t*>(description), length);
    return is_valid_utf16(text) ? utf16_to_utf8(text) : std::string();
}

// Zero stands for a format without a known size; read_texture() refuses such a texture before it
// copies anything.
std::uint32_t bytes_per_texel(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8_UNORM: return 1;
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_R16_UNORM: return 2;
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UNORM: return 4;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return 8;
    default: return 0;
    }
}

// The texture starts without contents; upload() fills it later through UpdateSubresource, which
// default usage permits and immutable usage would not.
Hresult make_plane(ID3D11Device* device, const PlaneTexture& plane, ComPtr<ID3D11Texture2D>& texture,
                   ComPtr<ID3D11ShaderResourceView>& view) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = plane.width;
    desc.Height = plane.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = dxgi_format(plane.format);
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (HRESULT hr = device->CreateTexture2D(&desc, nullptr, &texture); FAILED(hr)) return hr_of(hr);
    if (HRESULT hr = device->CreateShaderResourceView(texture.Get(), nullptr, &view); FAILED(hr)) {
        // The caller gets both objects or neither, so a texture without its view is not left
        // behind.
        texture.Reset();
        return hr_of(hr);
    }
    return hr_ok;
}

Hresult make_sampler(ID3D11Device* device, D3D11_FILTER filter, ComPtr<ID3D11SamplerState>& out) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = filter;
    // Clamping repeats the edge texel for samples that fall outside the texture; wrapping would
    // bleed the opposite border into the picture's edge.
    desc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MipLODBias = 0.0f;
    desc.MaxAnisotropy = 1;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    desc.MinLOD = 0.0f;
    // No upper limit on the level, so the sampler does not keep a shader from reading the smallest
    // mips of the intermediate texture.
    desc.MaxLOD = FLT_MAX;
    return hr_of(device->CreateSamplerState(&desc, &out));
}

} // namespace

DXGI_FORMAT dxgi_format(TexelFormat format) {
    switch (format) {
    case TexelFormat::R8: return DXGI_FORMAT_R8_UNORM;
    case TexelFormat::Rg8: return DXGI_FORMAT_R8G8_UNORM;
    case TexelFormat::R16: return DXGI_FORMAT_R16_UNORM;
    case TexelFormat::Rg16: return DXGI_FORMAT_R16G16_UNORM;
    case TexelFormat::Rgba8: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case TexelFormat::Bgra8: return DXGI_FORMAT_B8G8R8A8_UNORM;
    }
    // Reached by a value that is none of the enumerators; the switch has no default case, so a
    // compiler can warn when a new enumerator is not handled.
    return DXGI_FORMAT_UNKNOWN;
}

DXGI_FORMAT dxgi_format(IntermediateFormat format) {
    return format == IntermediateFormat::Rgb10A2 ? DXGI_FORMAT_R10G10B10A2_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
}

GpuDevice::~GpuDevice() {
    // The context is null when open() gave up before the device existed. Otherwise ClearState
    // drops the references held by the pipeline bindings, and Flush lets Direct3D carry out the
    // destruction it has deferred.
    if (context_) {
        context_->ClearState();
        context_->Flush();
    }
}

std::unique_ptr<GpuDevice> GpuDevice::open(CreateFailure& failure) {
    // The constructor is private, which rules out std::make_unique. From here on, an early return
    // destroys whatever has been created so far.
    std::unique_ptr<GpuDevice> gpu(new GpuDevice());
    // Ordered from highest to lowest, because Direct3D takes the first level in the list that the
    // hardware supports.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    // The BGRA flag is needed for Direct2D to work on this device, which build_pipeline() relies
    // on when it creates the Direct2D device from dxgi_device_.
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                   levels, static_cast<UINT>(std::size(levels)), D3D11_SDK_VERSION, &gpu->device_,
                                   nullptr, &gpu->context_);
    if (FAILED(hr)) {
        failure = {CreateStep::Device, hr_of(hr)};
        return nullptr;
    }
    hr = gpu->device_.As(&gpu->dxgi_device_);
    if (FAILED(hr)) {
        failure = {CreateStep::DxgiDevice, hr_of(hr)};
        return nullptr;
    }
    // Without an adapter description the name stays empty.
    ComPtr<IDXGIAdapter> adapter;
    DXGI_ADAPTER_DESC desc{};
    if (SUCCEEDED(gpu->dxgi_device_->GetAdapter(&adapter)) && SUCCEEDED(adapter->GetDesc(&desc))) {
        gpu->adapter_name_ = adapter_text(desc.Description);
    }
    return gpu;
}

bool GpuDevice::build_pipeline(std::string_view shader_text, CreateFailure& failure, std::FILE* errors) {
    // Releases all that this method creates, whichever step failed, including objects from an
    // earlier successful call. It returns false so that each error path can be a single return
    // statement.
    auto fail = [&](CreateStep step, Hresult hr) {
        shaders_ = {};
        linear_.Reset();
        point_.Reset();
        constants_.Reset();
        d2d_.Reset();
        dwrite_.Reset();
        failure = {step, hr};
        return false;
    };
    if (const Hresult hr = compile_shaders(device_.Get(), shader_text, shaders_, errors); failed(hr)) {
        return fail(CreateStep::Shaders, hr);
    }
    if (Hresult hr = make_sampler(device_.Get(), D3D11_FILTER_MIN_MAG_MIP_LINEAR, linear_); failed(hr)) {
        return fail(CreateStep::Samplers, hr);
    }
    if (Hresult hr = make_sampler(device_.Get(), D3D11_FILTER_MIN_MAG_MIP_POINT, point_); failed(hr)) {
        return fail(CreateStep::Samplers, hr);
    }
    D3D11_BUFFER_DESC cb{};
    // Direct3D requires the size of a constant buffer to be a multiple of 16 bytes, so a change to
    // ConstantBlock has to keep to that or the creation fails.
    cb.ByteWidth = static_cast<UINT>(sizeof(ConstantBlock));
    // Dynamic usage with CPU write access is what allows the discarding Map in write_constants().
    cb.Usage = D3D11_USAGE_DYNAMIC;
    cb.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    cb.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (HRESULT hr = device_->CreateBuffer(&cb, nullptr, &constants_); FAILED(hr)) {
        return fail(CreateStep::ConstantBuffer, hr_of(hr));
    }
    {
        // The factory and the Direct2D device are released once the context exists.
        ComPtr<ID2D1Factory1> factory;
        HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), nullptr,
                                       reinterpret_cast<void**>(factory.GetAddressOf()));
        ComPtr<ID2D1Device> d2d_device;
        // Each call runs only if the one before it succeeded, so hr still holds the first error
        // when it is checked below.
        if (SUCCEEDED(hr)) hr = factory->CreateDevice(dxgi_device_.Get(), &d2d_device);
        if (SUCCEEDED(hr)) hr = d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &d2d_);
        if (FAILED(hr)) return fail(CreateStep::Direct2D, hr_of(hr));
        // At 96 DPI one Direct2D unit equals one pixel, so drawing coordinates need no conversion
        // to target pixels.
        d2d_->SetDpi(96.0f, 96.0f);
    }
    if (HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                         reinterpret_cast<IUnknown**>(dwrite_.GetAddressOf()));
        FAILED(hr)) {
        return fail(CreateStep::DirectWrite, hr_of(hr));
    }
    // Parameters of an earlier conversion do not carry over to the new pipeline. has_picture()
    // reads them together with the intermediate texture.
    params_ = RenderParams{};
    return true;
}

std::unique_ptr<GpuDevice> GpuDevice::create_offscreen(CreateFailure& failure, std::string_view shader_text,
                                                       std::FILE* errors) {
    std::unique_ptr<GpuDevice> gpu = open(failure);
    // The short circuit keeps build_pipeline() from running without a device. Whichever step
    // stopped has already filled in `failure`.
    if (!gpu || !gpu->build_pipeline(shader_text, failure, errors)) return nullptr;
    return gpu;
}

Hresult GpuDevice::upload(const CapturedFrame& frame) {
    const SourcePlanes planes = source_planes(frame.format, frame.width, frame.height);
    // The layouts of the capture side guarantee both planes; anything shorter
    // would make the copy read past the buffer.
    if (frame.pixels.size() < planes.bytes()) return hr_of(E_INVALIDARG);
    // UpdateSubresource takes the pitch as a 32-bit UINT. A larger value would be cut off by the
    // casts below and the rows read from wrong places, so it is refused.
    constexpr std::size_t largest_pitch = std::numeric_limits<UINT>::max();
    if (planes.plane0.row_pitch > largest_pitch || (planes.plane1 && planes.plane1->row_pitch > largest_pitch)) {
        return hr_of(E_INVALIDARG);
    }
    const auto code = static_cast<std::uint8_t>(frame.format);
    // Frames of unchanged format and size reuse the textures. The view is tested too, since before
    // the first upload there is nothing to reuse.
    if (!plane0_.view || source_format_ != code || source_width_ != frame.width || source_height_ != frame.height) {
        Plane first;
        Plane second;
        if (Hresult hr = make_plane(device_.Get(), planes.plane0, first.texture, first.view); failed(hr)) return hr;
        if (planes.plane1) {
            if (Hresult hr = make_plane(device_.Get(), *planes.plane1, second.texture, second.view); failed(hr)) {
                return hr; // `first` goes with this scope; nothing changes
            }
        }
        plane0_ = std::move(first);
        // For a format with one plane `second` is empty, so this also releases the old second
        // plane and convert() binds null in its slot.
        plane1_ = std::move(second);
        source_format_ = code;
        source_width_ = frame.width;
        source_height_ = frame.height;
    }
    // The null box means the whole texture. Direct3D has taken its copy of the pixels when the
    // call returns, so the frame's buffer is not needed for the later draw.
    context_->UpdateSubresource(plane0_.texture.Get(), 0, nullptr, frame.pixels.data() + planes.plane0.offset,
                                static_cast<UINT>(planes.plane0.row_pitch), 0);
    if (planes.plane1) {
        context_->UpdateSubresource(plane1_.texture.Get(), 0, nullptr, frame.pixels.data() + planes.plane1->offset,
                                    static_cast<UINT>(planes.plane1->row_pitch), 0);
    }
    return hr_ok;
}

Hresult GpuDevice::ensure_intermediate(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format) {
    // Testing srv is enough to know the set is complete: it is created last, and the set is moved
    // in as a whole.
    if (intermediate_.srv && intermediate_.width == width && intermediate_.height == height &&
        intermediate_.format == format) {
        return hr_ok;
    }
    Intermediate made;
    made.width = width;
    made.height = height;
    made.mips = mip_count(width, height);
    made.format = format;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = made.mips;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    // GenerateMips needs this flag, and the flag in turn requires both the shader-resource and the
    // render-target binding set above.
    desc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    if (HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &made.texture); FAILED(hr)) return hr_of(hr);
    D3D11_RENDER_TARGET_VIEW_DESC rtv{};
    rtv.Format = format;
    rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    // Conversion draws into the largest level alone. The shader view below is made without a
    // description and so covers all levels.
    rtv.Texture2D.MipSlice = 0;
    if (HRESULT hr = device_->CreateRenderTargetView(made.texture.Get(), &rtv, &made.rtv); FAILED(hr)) {
        return hr_of(hr);
    }
    if (HRESULT hr = device_->CreateShaderResourceView(made.texture.Get(), nullptr, &made.srv); FAILED(hr)) {
        return hr_of(hr);
    }
    intermediate_ = std::move(made);
    return hr_ok;
}

Hresult GpuDevice::write_constants(const ConstantBlock& block) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding hands out fresh memory, so a draw already queued keeps the constants it was
    // issued with and the CPU need not wait for it. The old contents are lost, which is why the
    // block is written whole and not patched.
    const HRESULT hr = context_->Map(constants_.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) return hr_of(hr); // the draw goes ahead with the previous contents
    std::memcpy(mapped.pData, block.data(), block.size());
    context_->Unmap(constants_.Get(), 0);
    return hr_ok;
}

// Sets up the complete state for one draw, because other code can change the shared context
// between passes. The viewport decides where in the target the picture lands.
void GpuDevice::bind_pass(ID3D11RenderTargetView* view, const RectF& viewport, ID3D11PixelShader* shader,
                          ID3D11ShaderResourceView* s0, ID3D11ShaderResourceView* s1) {
    ID3D11ShaderResourceView* none[2] = {nullptr, nullptr};
    // Inputs are cleared before the target is set: Direct3D does not allow a texture to be read
    // and drawn into at once, and the intermediate texture is the target of one pass and the input
    // of the other.
    context_->PSSetShaderResources(0, 2, none);
    context_->OMSetRenderTargets(1, &view, nullptr);
    const D3D11_VIEWPORT vp{viewport.x, viewport.y, viewport.width, viewport.height, 0.0f, 1.0f};
    context_->RSSetViewports(1, &vp);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // No vertex data is supplied. Draw(3, 0) runs the vertex shader for three vertices that it can
    // tell apart by their index.
    context_->IASetInputLayout(nullptr);
    context_->VSSetShader(shaders_.vs.Get(), nullptr, 0);
    context_->PSSetShader(shader, nullptr, 0);
    ID3D11Buffer* cb = constants_.Get();
    context_->PSSetConstantBuffers(0, 1, &cb);
    // The slot order is a contract with the shader text: linear sampler in slot 0, point sampler
    // in slot 1.
    ID3D11SamplerState* samplers[2] = {linear_.Get(), point_.Get()};
    context_->PSSetSamplers(0, 2, samplers);
    ID3D11ShaderResourceView* views[2] = {s0, s1};
    context_->PSSetShaderResources(0, 2, views);
}

// Releases the bindings after a draw, so that the texture just written can be read next and the
// context holds no reference to the caller's target. A swap chain cannot resize its buffers while
// such a reference remains.
void GpuDevice::unbind_pass() {
    ID3D11ShaderResourceView* none[2] = {nullptr, nullptr};
    context_->PSSetShaderResources(0, 2, none);
    context_->OMSetRenderTargets(0, nullptr, nullptr);
}

Hresult GpuDevice::convert(const RenderParams& params, std::optional<std::uint32_t> field) {
    // Without an upload this reports success and leaves an existing picture and its parameters as
    // they are.
    if (!plane0_.view) return hr_ok;
    const DXGI_FORMAT format = dxgi_format(intermediate_format(params.transfer));
    if (Hresult hr = ensure_intermediate(source_width_, source_height_, format); failed(hr)) return hr;
    // Stored only once the intermediate texture is available, so after a failure above, params_
    // still belongs to the earlier picture.
    params_ = params;
    const auto source = static_cast<PixelFormat>(source_format_);
    write_constants(conversion_constants(source, params, source_width_, source_height_, field));
    ID3D11PixelShader* shader = shaders_.ps_nv12.Get();
    switch (source) {
    case PixelFormat::Nv12:
    // P010 can share the NV12 shader because both have a luma plane and an interleaved chroma
    // plane, and normalised texture formats deliver values from 0 to 1 at either bit depth.
    case PixelFormat::P010: shader = shaders_.ps_nv12.Get(); break;
    case PixelFormat::Yuy2: shader = shaders_.ps_yuy2.Get(); break;
    case PixelFormat::Uyvy: shader = shaders_.ps_uyvy.Get(); break;
    case PixelFormat::Bgra: shader = shaders_.ps_bgra.Get(); break;
    }
    // The viewport has the size of the source, so one output pixel corresponds to one source
    // pixel: a 1920 by 1080 frame is drawn into a 1920 by 1080 area.
    const RectF whole{0.0f, 0.0f, static_cast<float>(source_width_), static_cast<float>(source_height_)};
    bind_pass(intermediate_.rtv.Get(), whole, shader, plane0_.view.Get(), plane1_.view.Get());
    // This changes mip 0 alone; the smaller levels still show the previous picture until
    // scale_pass() regenerates them.
    context_->Draw(3, 0);
    unbind_pass();
    return hr_ok;
}

void GpuDevice::scale_pass(ID3D11RenderTargetView* view, const RectF& rect, OutputMode mode, bool sharp) {
    if (!has_picture() || !view) return;
    const ScaleLevel level = scale_level(intermediate_.width, intermediate_.height, rect, intermediate_.mips);
    // Every conversion rewrites mip 0, so the mips are rebuilt on every draw that reads them.
    if (level.generate_mips) context_->GenerateMips(intermediate_.srv.Get());
    ScaleSetup setup;
    setup.src_width = intermediate_.width;
    setup.src_height = intermediate_.height;
    setup.rect = rect;
    setup.lod = level.lod;
    setup.sharp = sharp;
    setup.mode = mode;
    // The transfer comes from the conversion that produced the picture, not from the caller, so
    // both passes agree on how its values are encoded.
    setup.transfer = params_.transfer;
    write_constants(scale_constants(setup));
    bind_pass(view, rect, shaders_.ps_scale.Get(), intermediate_.srv.Get(), nullptr);
    context_->Draw(3, 0);
    unbind_pass();
}

Hresult GpuDevice::make_bitmap(IDXGISurface* surface, DXGI_FORMAT format, D2D1_ALPHA_MODE alpha,
                               ComPtr<ID2D1Bitmap1>& out) {
    D2D1_BITMAP_PROPERTIES1 props{};
    props.pixelFormat.format = format;
    props.pixelFormat.alphaMode = alpha;
    props.dpiX = 96.0f;
    props.dpiY = 96.0f;
    // The CANNOT_DRAW option says that the bitmap serves as a target and is not itself used as a
    // source. Surfaces without a shader-resource binding, such as those from make_target(), need
    // it.
    props.bitmapOptions = D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW;
    props.colorContext = nullptr;
    return hr_of(d2d_->CreateBitmapFromDxgiSurface(surface, &props, &out));
}

Hresult GpuDevice::make_target(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format, bool overlay,
                               DrawTarget& out) {
    DrawTarget made;
    made.width = width;
    made.height = height;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    if (HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &made.texture); FAILED(hr)) return hr_of(hr);
    if (HRESULT hr = device_->CreateRenderTargetView(made.texture.Get(), nullptr, &made.view); FAILED(hr)) {
        return hr_of(hr);
    }
    if (overlay) {
        ComPtr<IDXGISurface> surface;
        // The query for a DXGI surface works because the texture has a single mip level and a
        // single array slice.
        if (HRESULT hr = made.texture.As(&surface); FAILED(hr)) return hr_of(hr);
        // With the 16-bit float format the bitmap carries premultiplied alpha; for other formats
        // Direct2D ignores the target's alpha and treats it as opaque.
        const bool half = format == DXGI_FORMAT_R16G16B16A16_FLOAT;
        if (Hresult hr = make_bitmap(surface.Get(), format, half ? D2D1_ALPHA_MODE_PREMULTIPLIED : D2D1_ALPHA_MODE_IGNORE,
                                     made.bitmap);
            failed(hr)) {
            return hr;
        }
    }
    // `out` is assigned only here, so on a failure the caller's previous target is untouched.
    out = std::move(made);
    return hr_ok;
}

Hresult GpuDevice::read_texture(ID3D11Texture2D* texture, TextureRows& out) {
    if (!texture) return hr_of(E_POINTER);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    const std::uint32_t texel = bytes_per_texel(desc.Format);
    if (texel == 0) return hr_of(E_INVALIDARG);
    D3D11_TEXTURE2D_DESC staging_desc{};
    staging_desc.Width = desc.Width;
    staging_desc.Height = desc.Height;
    staging_desc.MipLevels = 1;
    staging_desc.ArraySize = 1;
    staging_desc.Format = desc.Format;
    staging_desc.SampleDesc.Count = 1;
    // The CPU cannot map a default-usage texture for reading here, so the pixels take a detour
    // through a staging copy.
    staging_desc.Usage = D3D11_USAGE_STAGING;
    staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    if (HRESULT hr = device_->CreateTexture2D(&staging_desc, nullptr, &staging); FAILED(hr)) return hr_of(hr);
    // CopyResource demands identical dimensions and mip counts. The staging texture has one level,
    // so for a texture with a mip chain just subresource 0 is copied.
    if (desc.MipLevels == 1) {
        context_->CopyResource(staging.Get(), texture);
    } else {
        context_->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, 0, nullptr);
    }
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map blocks until the GPU has finished the copy, so the rows
    // read below are complete.
    if (HRESULT hr = context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr)) return hr_of(hr);
    TextureRows rows;
    rows.width = desc.Width;
    rows.height = desc.Height;
    rows.bytes_per_texel = texel;
    // The driver may pad rows, so they are copied one at a time. At width 1366 and 4 bytes per
    // texel a row is 5464 bytes; if RowPitch were 5632, the source would advance by 5632 and the
    // packed result by 5464.
    const std::size_t row = std::size_t{desc.Width} * texel;
    rows.bytes.resize(row * desc.Height);
    const auto* source = static_cast<const std::uint8_t*>(mapped.pData);
    for (std::uint32_t y = 0; y < desc.Height; ++y) {
        std::memcpy(rows.bytes.data() + row * y, source + std::size_t{mapped.RowPitch} * y, row);
    }
    context_->Unmap(staging.Get(), 0);
    out = std::move(rows);
    return hr_ok;
}

ReadBack GpuDevice::read_picture() {
    // Without this check scale_pass() would return without drawing and the read-back would deliver
    // a texture nobody had written.
    if (!has_picture()) return {RenderStatus::failure(hr_of(HRESULT_FROM_WIN32(ERROR_INVALID_STATE))), std::nullopt};
    DrawTarget target;
    if (Hresult hr = make_target(intermediate_.width, intermediate_.height, DXGI_FORMAT_B8G8R8A8_UNORM, false, target);
        failed(hr)) {
        return {RenderStatus::failure(hr), std::nullopt};
    }
    const RectF whole{0.0f, 0.0f, static_cast<float>(intermediate_.width), static_cast<float>(intermediate_.height)};
    // Target and picture have the same size, so nothing is enlarged or reduced. The output mode
    // follows from the transfer of the last conversion.
    scale_pass(target.view.Get(), whole, screenshot_output_mode(params_.transfer), false);
    TextureRows rows;
    if (Hresult hr = read_texture(target.texture.Get(), rows); failed(hr)) {
        return {RenderStatus::failure(hr), std::nullopt};
    }
    // The rows are tightly packed with 4 bytes per pixel, because the target was made as 8-bit
    // BGRA.
    return {RenderStatus::success(), PictureRows{rows.width, rows.height, std::move(rows.bytes)}};
}

} // namespace ls::win

// What this machine's Direct3D 11 does with the kind of shader and swap chain the
// program uses: HLSL compiled at run time by d3dcompiler_47.dll, a full-screen
// triangle into an offscreen target read back through a staging texture, and the
// frame-latency and colour-space calls of IDXGISwapChain2/3. Under Wine the device
// is wined3d on llvmpipe and the compiler is vkd3d-shader.

#include "base/win/win32.h"

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi1_5.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ls::win::ComPtr;

bool running_on_wine() {
    // ntdll is loaded in every process, and the handle is borrowed, so it must not be freed.
    // Wine's copy exports wine_get_version; the Windows one does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string hr_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// The compiler as the program finds it: loaded by name, no import library.
struct Compiler {
    HMODULE module = nullptr;
    pD3DCompile compile = nullptr;

    Compiler() {
        module = LoadLibraryW(L"d3dcompiler_47.dll");
        if (module)
            compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")));
    }
    // Code blobs run their Release inside the library, so results of run must be gone before this
    // object is.
    ~Compiler() {
        if (module) FreeLibrary(module);
    }
    // A copy would call FreeLibrary a second time for one load.
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    struct Result {
        HRESULT hr = E_FAIL;
        ComPtr<ID3DBlob> code;
        std::string errors;
    };
    // Needs compile to be non-null, so callers assert that first. The entry point is fixed as
    // main. A failed compile comes back in hr, with the compiler's text in errors, and the caller
    // decides whether that is a test failure.
    Result run(const char* source, const char* target) const {
        Result r;
        ComPtr<ID3DBlob> errors;
        r.hr = compile(source, std::strlen(source), "probe.hlsl", nullptr, nullptr, "main", target,
                       D3DCOMPILE_ENABLE_STRICTNESS, 0, &r.code, &errors);
        // The blob is optional and can hold warnings after a success as well; the text is copied
        // so that it outlives the blob.
        if (errors) r.errors.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
        return r;
    }
};

// One triangle that covers the target; the texture coordinate runs 0..1 over it.
constexpr const char* vertex_source = R"(
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VsOut main(uint id : SV_VertexID) {
    VsOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.uv = uv;
    o.pos = float4(uv * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
    return o;
}
)";

// A helper taking vectors, SampleLevel, pow and a ternary: the constructs the
// program's shaders are made of.
constexpr const char* pixel_source = R"(
Texture2D<float4> source : register(t0);
SamplerState nearest : register(s0);
cbuffer Params : register(b0) { float4 scale; float gamma; float threshold; float2 unused; };

float3 shape(float3 colour, float3 factor, float exponent) {
    return pow(colour * factor, float3(exponent, exponent, exponent));
}

float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    float4 t = source.SampleLevel(nearest, uv, 0.0);
    float3 c = shape(t.rgb, scale.rgb, gamma);
    float a = t.a > threshold ? 1.0 : 0.25;
    return float4(c, a);
}
)";

// Mirrors the shader's cbuffer byte for byte: scale at 0, gamma at 16, threshold at 20 and padding
// at 24, which makes 32 bytes. Constant buffers need a multiple of 16, and a field moved here must
// move in the HLSL too.
struct Params {
    float scale[4];
    float gamma;
    float threshold;
    float unused[2];
};
// Doubling red takes bright texels past 1, which shows whether the target clamps; the alphas 129
// and 100 fall on either side of the threshold, at 0.506 and 0.392.
constexpr Params params{{2.0f, 1.0f, 0.5f, 1.0f}, 2.2f, 0.5f, {0.0f, 0.0f}};

// A 2x2 source: each quarter of the target shows one texel.
constexpr std::array<std::array<std::uint8_t, 4>, 4> texels{{
    {{64, 128, 255, 255}},
    {{192, 32, 0, 100}},
    {{255, 255, 255, 0}},
    {{0, 200, 96, 129}},
}};
// Both sizes are even, so each texel covers a whole 8 × 6 block, and they differ, so swapped axes
// would show.
constexpr UINT target_width = 16;
constexpr UINT target_height = 12;

// The value the shader computes for one channel, before the target stores it.
float expected_channel(UINT x, UINT y, int channel) {
    // Integer division picks the texel: x = 7 gives 14 / 16 = 0 and x = 8 gives 16 / 16 = 1.
    const UINT tx = (2 * x) / target_width, ty = (2 * y) / target_height;
    const auto& t = texels[ty * 2 + tx];
    if (channel == 3) return static_cast<float>(t[3]) / 255.0f > params.threshold ? 1.0f : 0.25f;
    const float c = static_cast<float>(t[static_cast<std::size_t>(channel)]) / 255.0f;
    // For the red value 192: 192 / 255 × 2 = 1.506, and 1.506 to the power 2.2 is about 2.46,
    // which the 8-bit target stores as 1 and the float target keeps.
    return std::pow(c * params.scale[channel], params.gamma);
}

// Decodes an IEEE half: a sign, 5 exponent bits biased by 15 and 10 mantissa bits. 0x3C00 has
// exponent 15 and mantissa 0, so it is 1024 × 2^(15 − 25) = 1.
float half_to_float(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    float value;
    // Exponent 0 means zero or a subnormal, which has no implied leading 1: the mantissa counts in
    // steps of 2^-24.
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

struct TargetCase {
    const char* name;
    DXGI_FORMAT format;
};

// Each parameterized test gets a compiler and a device of its own, so pipeline state set for one
// target format cannot leak into the next.
class OffscreenDraw : public ::testing::TestWithParam<TargetCase> {
protected:
    // A fatal failure here keeps GoogleTest from running the test body, which uses the compiler
    // and the device without checking them again.
    void SetUp() override {
        ASSERT_NE(compiler_.module, nullptr) << "d3dcompiler_47.dll did not load";
        ASSERT_NE(compiler_.compile, nullptr) << "d3dcompiler_47.dll has no D3DCompile";
        // Tried in this order. The shaders are built for model 4.0, which feature level 10.0 can
        // run, so the list can end there.
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
        const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels,
                                             static_cast<UINT>(std::size(levels)), D3D11_SDK_VERSION, &device_,
                                             nullptr, &context_);
        ASSERT_TRUE(SUCCEEDED(hr)) << "D3D11CreateDevice " << hr_text(hr);
    }

    Compiler compiler_;
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
};

TEST(ShaderCompiler, CompilesTheProbeShadersStrictAndRefusesABrokenOne) {
    Compiler compiler;
    ASSERT_NE(compiler.compile, nullptr) << "d3dcompiler_47.dll or its D3DCompile is missing";
    const Compiler::Result vs = compiler.run(vertex_source, "vs_4_0");
    EXPECT_TRUE(SUCCEEDED(vs.hr)) << hr_text(vs.hr) << " " << vs.errors;
    EXPECT_TRUE(vs.code && vs.code->GetBufferSize() > 0);
    const Compiler::Result ps = compiler.run(pixel_source, "ps_4_0");
    EXPECT_TRUE(SUCCEEDED(ps.hr)) << hr_text(ps.hr) << " " << ps.errors;
    EXPECT_TRUE(ps.code && ps.code->GetBufferSize() > 0);
    // An undeclared name: the compiler must fail and say why.
    const Compiler::Result broken =
        compiler.run("float4 main() : SV_Target { return undeclared_name; }", "ps_4_0");
    EXPECT_TRUE(FAILED(broken.hr));
    EXPECT_FALSE(broken.errors.empty());
}

// Runs the whole path once: compile, create resources, draw, copy to a staging texture and compare
// every channel of every pixel with expected_channel. Both formats get the same inputs; only the
// storage and the tolerance differ.
TEST_P(OffscreenDraw, FullScreenTriangleWritesWhatTheShaderComputes) {
    const DXGI_FORMAT format = GetParam().format;
    const Compiler::Result vs = compiler_.run(vertex_source, "vs_4_0");
    const Compiler::Result ps = compiler_.run(pixel_source, "ps_4_0");
    ASSERT_TRUE(SUCCEEDED(vs.hr) && SUCCEEDED(ps.hr)) << vs.errors << ps.errors;

    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11PixelShader> pixel;
    ASSERT_TRUE(SUCCEEDED(
        device_->CreateVertexShader(vs.code->GetBufferPointer(), vs.code->GetBufferSize(), nullptr, &vertex)));
    ASSERT_TRUE(SUCCEEDED(
        device_->CreatePixelShader(ps.code->GetBufferPointer(), ps.code->GetBufferSize(), nullptr, &pixel)));

    D3D11_TEXTURE2D_DESC source_desc{};
    source_desc.Width = 2;
    source_desc.Height = 2;
    source_desc.MipLevels = 1;
    source_desc.ArraySize = 1;
    source_desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    source_desc.SampleDesc.Count = 1;
    // An immutable resource takes its contents at creation and cannot be written later, so the
    // data must go along with the call.
    source_desc.Usage = D3D11_USAGE_IMMUTABLE;
    source_desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const D3D11_SUBRESOURCE_DATA source_data{texels.data(), 2 * 4, 0};
    ComPtr<ID3D11Texture2D> source;
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&source_desc, &source_data, &source)));
    ComPtr<ID3D11ShaderResourceView> source_view;
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(source.Get(), nullptr, &source_view)));

    D3D11_SAMPLER_DESC sampler_desc{};
    // Point sampling gives each pixel exactly one texel. Linear filtering would blend neighbouring
    // texels, and expected_channel would no longer match.
    sampler_desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler_desc.AddressU = sampler_desc.AddressV = sampler_desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler_desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler_desc.MaxLOD = D3D11_FLOAT32_MAX;
    ComPtr<ID3D11SamplerState> sampler;
    ASSERT_TRUE(SUCCEEDED(device_->CreateSamplerState(&sampler_desc, &sampler)));

    D3D11_BUFFER_DESC constants_desc{};
    constants_desc.ByteWidth = sizeof(Params);
    constants_desc.Usage = D3D11_USAGE_IMMUTABLE;
    constants_desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    const D3D11_SUBRESOURCE_DATA constants_data{&params, 0, 0};
    ComPtr<ID3D11Buffer> constants;
    ASSERT_TRUE(SUCCEEDED(device_->CreateBuffer(&constants_desc, &constants_data, &constants)));

    D3D11_TEXTURE2D_DESC target_desc = source_desc;
    target_desc.Width = target_width;
    target_desc.Height = target_height;
    target_desc.Format = format;
    target_desc.Usage = D3D11_USAGE_DEFAULT;
    target_desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComPtr<ID3D11Texture2D> target;
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&target_desc, nullptr, &target)));
    ComPtr<ID3D11RenderTargetView> target_view;
    ASSERT_TRUE(SUCCEEDED(device_->CreateRenderTargetView(target.Get(), nullptr, &target_view)));

    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A pixel the triangle misses keeps alpha 0, while the shader writes 0.25 or 1, so a hole
    // counts as a mismatch in both formats.
    context_->ClearRenderTargetView(target_view.Get(), clear);
    ID3D11RenderTargetView* views[] = {target_view.Get()};
    context_->OMSetRenderTargets(1, views, nullptr);
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(target_width), static_cast<float>(target_height),
                                  0.0f, 1.0f};
    // Direct3D 11 starts without a viewport, and nothing would be rasterized without one.
    context_->RSSetViewports(1, &viewport);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vertex.Get(), nullptr, 0);
    context_->PSSetShader(pixel.Get(), nullptr, 0);
    ID3D11ShaderResourceView* resources[] = {source_view.Get()};
    context_->PSSetShaderResources(0, 1, resources);
    ID3D11SamplerState* samplers[] = {sampler.Get()};
    context_->PSSetSamplers(0, 1, samplers);
    ID3D11Buffer* buffers[] = {constants.Get()};
    context_->PSSetConstantBuffers(0, 1, buffers);
    // No vertex buffer or input layout is bound, since the positions come from SV_VertexID: 0, 1
    // and 2 give (-1, 1), (3, 1) and (-1, -3). That order is clockwise, so the default rasterizer
    // state does not cull it.
    context_->Draw(3, 0);

    D3D11_TEXTURE2D_DESC staging_desc = target_desc;
    // The CPU cannot map the render target itself. A staging texture may have no bind flags, and
    // CopyResource needs the same size and format, which the copied description provides.
    staging_desc.Usage = D3D11_USAGE_STAGING;
    staging_desc.BindFlags = 0;
    staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&staging_desc, nullptr, &staging)));
    context_->CopyResource(staging.Get(), target.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map blocks until the GPU has finished the draw and the copy.
    ASSERT_TRUE(SUCCEEDED(context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped)));

    int mismatches = 0;
    for (UINT y = 0; y < target_height; ++y) {
        // Rows must be stepped by RowPitch, which may be padded beyond 16 texels.
        const auto* row = static_cast<const std::uint8_t*>(mapped.pData) + std::size_t{y} * mapped.RowPitch;
        for (UINT x = 0; x < target_width; ++x)
            for (int c = 0; c < 4; ++c) {
                const float want = expected_channel(x, y, c);
                float got;
                float tolerance;
                if (format == DXGI_FORMAT_R8G8B8A8_UNORM) {
                    got = static_cast<float>(row[x * 4 + static_cast<UINT>(c)]) / 255.0f;
                    // Stored clamped and rounded to 1/255; pow may be approximated.
                    const float stored = std::round(std::clamp(want, 0.0f, 1.0f) * 255.0f) / 255.0f;
                    tolerance = 2.0f / 255.0f;
                    // The counter grows with each mismatch, but only the first eight are printed;
                    // the final check uses the full count.
                    if (std::fabs(got - stored) > tolerance && ++mismatches <= 8)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << ", want "
                                      << stored;
                } else {
                    std::uint16_t half;
                    std::memcpy(&half, row + (x * 4 + static_cast<UINT>(c)) * 2, 2);
                    got = half_to_float(half);
                    // Half precision keeps values above 1 unclamped.
                    tolerance = std::max(0.01f, std::fabs(want) * 0.01f);
                    // Written as a negated <= because a NaN fails every ordered comparison: it
                    // counts as a mismatch here, where a plain > would let it pass. The tolerance
                    // grows with the value, to about 0.046 for 2^2.2 = 4.59.
                    if (!(std::fabs(got - want) <= tolerance) && ++mismatches <= 8)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << ", want "
                                      << want;
                }
            }
    }
    context_->Unmap(staging.Get(), 0);
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, OffscreenDraw,
                         ::testing::Values(TargetCase{"rgba8_unorm", DXGI_FORMAT_R8G8B8A8_UNORM},
                                           TargetCase{"rgba16_float", DXGI_FORMAT_R16G16B16A16_FLOAT}),
                         [](const auto& p) { return std::string(p.param.name); });

// A hidden window of its own for the swap chain.
class HiddenWindow {
public:
    // The window is never shown. A failed creation leaves hwnd_ null, which get() passes on for
    // the test to assert; the class stays registered after the window is gone.
    HiddenWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"LsGpuProbe";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                nullptr, wc.hInstance, nullptr);
    }
    ~HiddenWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// Windows honours the frame-latency calls of a flip swap chain made with the
// waitable flag. Wine 10 returns IDXGISwapChain2/3/4 but SetMaximumFrameLatency,
// CheckColorSpaceSupport and SetColorSpace1 are stubs answering E_NOTIMPL and
// GetFrameLatencyWaitableObject gives a null handle: the program must cope with
// both, so the probe accepts both answers, each complete, and only the Windows
// one off Wine.
TEST(FlipSwapChain, FrameLatencyAndColourSpaceAnswerLikeWindowsOrLikeTheWine10Stubs) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_10_0;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                   &device, nullptr, &context);
    ASSERT_TRUE(SUCCEEDED(hr)) << "D3D11CreateDevice " << hr_text(hr);
    ComPtr<IDXGIFactory2> factory;
    hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
    ASSERT_TRUE(SUCCEEDED(hr)) << "CreateDXGIFactory1 " << hr_text(hr);
    // Declared before the swap chain, so the chain is released before its window is destroyed.
    HiddenWindow window;
    ASSERT_NE(window.get(), nullptr);

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = 320;
    desc.Height = 240;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // Flip-model chains need at least two buffers and do not allow multisampling, hence the sample
    // count of 1.
    desc.BufferCount = 2;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    // The per-chain latency call and the waitable object work on Windows only for chains created
    // with this flag.
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    ComPtr<IDXGISwapChain1> chain;
    hr = factory->CreateSwapChainForHwnd(device.Get(), window.get(), &desc, nullptr, nullptr, &chain);
    ASSERT_TRUE(SUCCEEDED(hr)) << "CreateSwapChainForHwnd " << hr_text(hr);

    ComPtr<IDXGISwapChain2> chain2;
    // Interfaces 2 and 3 are called below, so they are asserted; 4 is only expected, because
    // nothing later depends on it.
    ASSERT_TRUE(SUCCEEDED(chain.As(&chain2))) << "no IDXGISwapChain2";
    ComPtr<IDXGISwapChain3> chain3;
    ASSERT_TRUE(SUCCEEDED(chain.As(&chain3))) << "no IDXGISwapChain3";
    ComPtr<IDXGISwapChain4> chain4;
    EXPECT_TRUE(SUCCEEDED(chain.As(&chain4))) << "no IDXGISwapChain4";

    const HRESULT latency = chain2->SetMaximumFrameLatency(1);
    // On Windows each call hands out a handle that the caller must close, so it is fetched once
    // and closed below.
    const HANDLE waitable = chain2->GetFrameLatencyWaitableObject();
    // Call and handle are judged as a pair: S_OK with a null handle fits neither answer and fails.
    const bool windows_latency = latency == S_OK && waitable != nullptr;
    const bool wine10_latency = latency == E_NOTIMPL && waitable == nullptr;
    EXPECT_TRUE(windows_latency || wine10_latency)
        << "SetMaximumFrameLatency " << hr_text(latency) << ", waitable " << waitable;
    if (!running_on_wine()) {
        EXPECT_TRUE(windows_latency);
    }
    // The wait is limited to one second, which turns a handle that never signals into a failure
    // instead of a hang.
    if (waitable) {
        // Signalled once a frame may be queued: at once for a new chain.
        EXPECT_EQ(WaitForSingleObject(waitable, 1000), WAIT_OBJECT_0);
        CloseHandle(waitable);
    }

    // Starts at 0 so that a call that leaves it alone cannot seem to report support.
    UINT support = 0;
    const HRESULT check = chain3->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, &support);
    const HRESULT set = chain3->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    // S_OK only says the query worked; the PRESENT bit says whether the chain can present in that
    // colour space.
    const bool windows_colour =
        check == S_OK && (support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT) != 0 && set == S_OK;
    const bool wine10_colour = check == E_NOTIMPL && set == E_NOTIMPL;
    EXPECT_TRUE(windows_colour || wine10_colour)
        << "CheckColorSpaceSupport " << hr_text(check) << " (support " << support << "), SetColorSpace1 "
        << hr_text(set);
    if (!running_on_wine()) {
        EXPECT_TRUE(windows_colour);
    }
}

} // namespace

#pragma once
// Run-time compilation of the shader text with D3DCompile from
// d3dcompiler_47.dll, which is loaded from the system folder for each
// compilation and released afterwards. Render thread (creation) only.

#include "base/hresult.h"
#include "render/win/d3d.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace ls::win {

struct CompiledShaders {
    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps_nv12;
    ComPtr<ID3D11PixelShader> ps_yuy2;
    ComPtr<ID3D11PixelShader> ps_uyvy;
    ComPtr<ID3D11PixelShader> ps_bgra;
    ComPtr<ID3D11PixelShader> ps_scale;
};

// Compiles and creates vs, then every pixel shader in order. A compile error
// with a message writes "Shader: <message>" and a line feed to `errors`
// (standard error in the program). On failure `out` is left empty.
Hresult compile_shaders(ID3D11Device* device, std::string_view text, CompiledShaders& out,
                        std::FILE* errors = stderr);

} // namespace ls::win

/*
 * Turns the shader text into Direct3D shader objects. The compiler library is loaded for one call,
 * each entry point is compiled to bytecode, and the device makes a shader from it before the next
 * entry is compiled. The results collect in a local set that reaches the caller only when all have
 * succeeded; the first failure ends the run with its code.
 */
#include "render/win/shader_compiler.h"

#include "render/shader_source.h"

#include <string>

namespace ls::win {
namespace {

// The compiler's message up to its first NUL, without trailing line ends, so
// that the line ends with exactly one line feed.
std::string message_of(ID3DBlob* blob) {
    const char* data = static_cast<const char*>(blob->GetBufferPointer());
    std::string text(data, blob->GetBufferSize());
    // A message stored as "bad\r\n" plus its NUL comes out as "bad".
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Owns the loaded module; the function pointer is valid only while the object lives. Check error()
// before calling compile(), which uses the pointer untested.
class CompilerLibrary {
public:
    CompilerLibrary() : module_(LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        if (module_) compile_ = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(module_, "D3DCompile")));
    }
    ~CompilerLibrary() {
        if (module_) FreeLibrary(module_);
    }
    CompilerLibrary(const CompilerLibrary&) = delete;
    CompilerLibrary& operator=(const CompilerLibrary&) = delete;

    Hresult error() const {
        // Reads the thread's last error, so it must be asked right after construction, before
        // another call can overwrite the reason.
        if (!module_ || !compile_) return static_cast<Hresult>(HRESULT_FROM_WIN32(GetLastError()));
        return hr_ok;
    }

    // Bytecode of one entry point, or the failure.
    Hresult compile(std::string_view text, const ShaderEntry& entry, ComPtr<ID3DBlob>& code,
                    std::FILE* errors) const {
        // D3DCompile expects NUL-terminated names, which a string_view does not promise, hence the
        // copies.
        const std::string name(entry.name);
        const std::string target(entry.target);
        ComPtr<ID3DBlob> messages;
        const HRESULT hr = compile_(text.data(), text.size(), nullptr, nullptr, nullptr, name.c_str(),
                                    target.c_str(), D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &messages);
        if (FAILED(hr)) {
            if (messages && errors) {
                std::fprintf(errors, "Shader: %s\n", message_of(messages.Get()).c_str());
                std::fflush(errors);
            }
            code.Reset();
            return static_cast<Hresult>(hr);
        }
        // Success without bytecode becomes E_FAIL, so a caller that sees hr_ok can use `code`
        // without a null check.
        return code ? hr_ok : static_cast<Hresult>(E_FAIL);
    }

private:
    HMODULE module_;
    pD3DCompile compile_ = nullptr;
};

} // namespace

Hresult compile_shaders(ID3D11Device* device, std::string_view text, CompiledShaders& out, std::FILE* errors) {
    out = {};
    // Declared outside the loop so that each blob, whose code lives in the library, is released
    // before the library is unloaded.
    const CompilerLibrary compiler;
    if (failed(compiler.error())) return compiler.error();
    CompiledShaders made;
    for (const ShaderEntry& entry : shader_entries) {
        ComPtr<ID3DBlob> code;
        if (const Hresult hr = compiler.compile(text, entry, code, errors); failed(hr)) return hr;
        const void* bytes = code->GetBufferPointer();
        const SIZE_T size = code->GetBufferSize();
        HRESULT hr = S_OK;
        // The entry's name picks the slot and the shader type. Names not listed end up in
        // ps_scale, so a new entry needs a branch of its own.
        if (entry.name == "vs") hr = device->CreateVertexShader(bytes, size, nullptr, &made.vs);
        else if (entry.name == "ps_nv12") hr = device->CreatePixelShader(bytes, size, nullptr, &made.ps_nv12);
        else if (entry.name == "ps_yuy2") hr = device->CreatePixelShader(bytes, size, nullptr, &made.ps_yuy2);
        else if (entry.name == "ps_uyvy") hr = device->CreatePixelShader(bytes, size, nullptr, &made.ps_uyvy);
        else if (entry.name == "ps_bgra") hr = device->CreatePixelShader(bytes, size, nullptr, &made.ps_bgra);
        else hr = device->CreatePixelShader(bytes, size, nullptr, &made.ps_scale);
        if (FAILED(hr)) return static_cast<Hresult>(hr);
    }
    out = std::move(made);
    return hr_ok;
}

} // namespace ls::win

#pragma once
// The HLSL text of both GPU passes (shaders/picture.hlsl), embedded when the
// program is built and compiled from source at run time.

#include <string_view>

namespace ls {

std::string_view shader_source();

// Entry points and their targets, in the order they are compiled.
struct ShaderEntry {
    std::string_view name;
    std::string_view target;
};
inline constexpr ShaderEntry shader_entries[] = {
    {"vs", "vs_4_0"},      {"ps_nv12", "ps_4_0"}, {"ps_yuy2", "ps_4_0"},
    {"ps_uyvy", "ps_4_0"}, {"ps_bgra", "ps_4_0"}, {"ps_scale", "ps_4_0"},
};

} // namespace ls

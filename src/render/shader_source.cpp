#include "render/shader_source.h"

namespace ls {
namespace {
// Generated from shaders/picture.hlsl at build time: `picture_hlsl`, NUL-terminated.
#include "picture_hlsl.inc"
} // namespace

std::string_view shader_source() { return {picture_hlsl, sizeof picture_hlsl - 1}; }

} // namespace ls

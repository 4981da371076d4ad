#pragma once
// The window's renderer on Windows: a GpuDevice plus a flip-model swap chain
// with a frame-latency waitable object, its back-buffer objects, resize, the
// HDR switch and present. Made by the GraphicsPlatform of the main window.
//
// Thread: the render thread only. Ownership: the renderer owns every object;
// dropping it releases them and closes the waitable object.

#include "render/renderer.h"
#include "render/win/d3d.h"

#include <memory>

namespace ls::win {

// The platform for one window: creates renderers for it and checks its monitor.
std::unique_ptr<GraphicsPlatform> make_graphics_platform(HWND window);

// The steps of creation in order, each released again when a later one fails.
CreatedRenderer create_renderer(HWND window, std::uint32_t width, std::uint32_t height);

// Whether the monitor nearest to the window reports the HDR10 colour space; false on any failure.
bool check_hdr_monitor(HWND window);

} // namespace ls::win

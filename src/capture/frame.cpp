/*
 * Computes the packed plane sizes from which frame_size derives the length of a frame's pixel
 * buffer.
 */
#include "capture/frame.h"

namespace ls {

PlaneLayout plane_layout(PixelFormat format, std::uint32_t width, std::uint32_t height) {
    // 64-bit sizes: 4 * width cannot overflow for any 32-bit width.
    const std::size_t w = width;
    const std::size_t h = height;
    // Rounding up keeps the last column and row of odd sizes: width 5 gives cw 3 and an NV12
    // chroma row of 6 bytes.
    const std::size_t cw = (w + 1) / 2;
    const std::size_t ch = (h + 1) / 2;
    PlaneLayout layout;
    switch (format) {
    case PixelFormat::Nv12:
        layout = {w, h, 2 * cw, ch};
        break;
    case PixelFormat::P010:
        layout = {2 * w, h, 4 * cw, ch};
        break;
    case PixelFormat::Yuy2:
    case PixelFormat::Uyvy:
        layout = {4 * cw, h, 0, 0};
        break;
    case PixelFormat::Bgra:
        layout = {4 * w, h, 0, 0};
        break;
    }
    return layout;
}

} // namespace ls

#pragma once
// A minimal uncompressed AVI writer, so the tests can feed the source reader
// frames of known content without shipping media files.

#include <cstdint>
#include <string>
#include <vector>

namespace ls::test {

enum class AviPixels : std::uint8_t {
    Yuy2,  // packed 4:2:2, rows top first
    Rgb32, // 32-bit DIB (B, G, R, X), rows bottom first as DIBs store them
};

struct AviVideo {
    AviPixels pixels = AviPixels::Yuy2;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 30;
    // Each frame exactly width * height * 2 (YUY2) or * 4 (RGB32) bytes, in
    // the file's own row order.
    std::vector<std::vector<std::uint8_t>> frames;
};

// The bytes of a RIFF AVI file with one video stream and an index.
std::vector<std::uint8_t> avi_bytes(const AviVideo& video);
// Writes avi_bytes(video) to the path; false on any I/O failure.
bool write_avi(const std::wstring& path, const AviVideo& video);

} // namespace ls::test

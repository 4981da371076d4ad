#pragma once
// Captured frames as drivers hand them over, pitched and padded, shared by the
// benchmarks of the sample copy.

#include "capture/sample_copy.h"

#include <cstddef>
#include <cstdint>

namespace ls::bench {

struct Source {
    const char* name;
    SourceSubtype subtype;
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t pitch;
    std::uint32_t padded_rows; // rows of the first plane in memory
};

inline constexpr Source driver_sources[] = {
    {"NV12_1080p", SourceSubtype::Nv12, 1920, 1080, 2048, 1088},
    {"P010_2160p", SourceSubtype::P010, 3840, 2160, 7936, 2176},
    {"YUY2_1080p", SourceSubtype::Yuy2, 1920, 1080, 4096, 1080},
    {"RGB32_1080p", SourceSubtype::Rgb32, 1920, 1080, 7936, 1080},
    {"I420_1080p", SourceSubtype::I420, 1920, 1080, 2048, 1088},
    {"YV12_1080p", SourceSubtype::Yv12, 1920, 1080, 2048, 1088},
};

inline bool planar(SourceSubtype s) { return s == SourceSubtype::I420 || s == SourceSubtype::Yv12; }
inline bool semi_planar(SourceSubtype s) { return s == SourceSubtype::Nv12 || s == SourceSubtype::P010; }

// Bytes of the source in memory, padding included.
inline std::size_t memory_size(const Source& s) {
    const std::size_t p = static_cast<std::size_t>(s.pitch);
    return planar(s.subtype) || semi_planar(s.subtype) ? p * (s.padded_rows + (s.padded_rows + 1) / 2)
                                                       : p * s.padded_rows;
}

} // namespace ls::bench

#pragma once
// The picture the simulated card writes: row y of luma is (n + y) mod 256 in
// every sample (NV12: the byte; P010: the high byte, low byte 0) for the frame's
// sequence number n, chroma is neutral. A frame that is short, torn, laid out
// with the wrong stride or not written at all breaks the pattern.

#include <cstdint>

namespace ls::sim {

// Where one capture writes: an NV12 (1 byte per sample) or P010 (2 bytes)
// frame with both planes at `stride`, the chroma plane right after the luma.
struct FrameTarget {
    std::uint8_t* buffer = nullptr;
    std::uint32_t stride = 0;
    std::uint32_t bytes_per_sample = 1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t sequence = 0;
};

// Writes luma rows [from, to) and the chroma rows they complete.
void write_pattern_rows(const FrameTarget& target, std::int32_t from, std::int32_t to);

} // namespace ls::sim

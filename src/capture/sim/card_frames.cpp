/*
 * Fills a range of luma rows with a value made from the row and the frame's sequence number, then
 * the neutral chroma rows that go with them. It keeps no state, so a frame can be written in
 * slices.
 */
#include "capture/sim/card_frames.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ls::sim {

void write_pattern_rows(const FrameTarget& target, std::int32_t from, std::int32_t to) {
    const std::size_t stride = target.stride;
    const std::size_t luma_bytes = static_cast<std::size_t>(target.width) * target.bytes_per_sample;
    for (std::int32_t y = from; y < to; ++y) {
        std::uint8_t* row = target.buffer + static_cast<std::size_t>(y) * stride;
        // Sequence 250 at row 10 gives 260, which wraps to 4.
        const auto value = static_cast<std::uint32_t>((target.sequence + y) & 0xFF);
        if (target.bytes_per_sample == 1) {
            std::memset(row, static_cast<int>(value), luma_bytes);
        } else {
            const std::uint16_t sample = static_cast<std::uint16_t>(value << 8); // 10 bits in the high bits
            for (std::size_t x = 0; x < luma_bytes; x += 2) {
                row[x] = static_cast<std::uint8_t>(sample & 0xFF);
                row[x + 1] = static_cast<std::uint8_t>(sample >> 8);
            }
        }
    }
    // Width 5 rounds up to three chroma pairs; the cap keeps a row within a stride of 5.
    const std::size_t chroma_bytes =
        std::min(stride, static_cast<std::size_t>((target.width + 1) / 2) * 2 * target.bytes_per_sample);
    std::uint8_t* chroma = target.buffer + stride * static_cast<std::size_t>(target.height);
    // Odd bounds round outward: [0, 3) and [3, 6) both write chroma row 1, with identical bytes.
    for (std::int32_t c = from / 2; c < (to + 1) / 2; ++c) {
        std::uint8_t* row = chroma + static_cast<std::size_t>(c) * stride;
        if (target.bytes_per_sample == 1) {
            std::memset(row, 0x80, chroma_bytes);
        } else {
            for (std::size_t x = 0; x < chroma_bytes; x += 2) {
                row[x] = 0x00;
                row[x + 1] = 0x80;
            }
        }
    }
}

} // namespace ls::sim

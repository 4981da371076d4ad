#pragma once
// The comparison's picture fingerprint and the pairing of the Windows route's
// frames with the direct route's. Pure functions; any thread.

#include "capture/frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ls::diag {

inline constexpr std::size_t fingerprint_columns = 64;
inline constexpr std::size_t fingerprint_rows = 36;
using Fingerprint = std::array<std::uint8_t, fingerprint_columns * fingerprint_rows>;

// 64 × 36 luma samples, row by row: sample (c, r) from pixel
// (floor(width·(2c+1)/128), floor(height·(2r+1)/72)); a position beyond the
// pixel data gives 0.
Fingerprint fingerprint(const CapturedFrame& frame);
// The byte of the luma sample of pixel index m in the frame's format.
std::uint64_t luma_byte_position(PixelFormat format, std::uint64_t m);

struct RouteFrame {
    std::int64_t arrival = 0; // performance-counter value
    Fingerprint print{};
};

struct MatchResult {
    std::vector<double> delays_ms; // one per matched Windows frame, in list order
    std::size_t unclear = 0;
};

// Candidates of a Windows frame: the direct frames that arrived within
// (−40, 150) ms of it, bounds exclusive. It is matched when there are at least
// two and twice the smallest difference sum is below the second smallest.
MatchResult match_frames(const std::vector<RouteFrame>& windows, const std::vector<RouteFrame>& direct,
                         std::int64_t frequency);

} // namespace ls::diag

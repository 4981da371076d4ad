/*
 * Reduces each frame to 2304 sampled bytes and pairs the frames of two routes by comparing these
 * samples. fingerprint() locates each sample through luma_byte_position(), and match_frames() sums
 * the byte differences against direct frames close in time, accepting a pair only when it clearly
 * beats the runner-up.
 */
#include "diag/fingerprint.h"

#include <algorithm>
#include <utility>

namespace ls::diag {

// Pixel 5, for example, lies at byte 5 in Nv12, 10 in Yuy2, 11 in P010 and Uyvy, and 21 in Bgra.
std::uint64_t luma_byte_position(PixelFormat format, std::uint64_t m) {
    switch (format) {
    case PixelFormat::Nv12: return m;
    case PixelFormat::P010: return 2 * m + 1; // high byte of the 16-bit sample
    case PixelFormat::Yuy2: return 2 * m;
    case PixelFormat::Uyvy: return 2 * m + 1;
    case PixelFormat::Bgra: return 4 * m + 1; // green
    }
    return m;
}

Fingerprint fingerprint(const CapturedFrame& frame) {
    Fingerprint print{};
    const std::uint64_t width = frame.width;
    const std::uint64_t height = frame.height;
    for (std::size_t r = 0; r < fingerprint_rows; ++r) {
        const std::uint64_t y = height * (2 * r + 1) / 72;
        for (std::size_t c = 0; c < fingerprint_columns; ++c) {
            const std::uint64_t x = width * (2 * c + 1) / 128;
            // Counts pixels as if rows follow each other without padding.
            const std::uint64_t at = luma_byte_position(frame.format, y * width + x);
            print[r * fingerprint_columns + c] = at < frame.pixels.size() ? frame.pixels[at] : 0;
        }
    }
    return print;
}

MatchResult match_frames(const std::vector<RouteFrame>& windows, const std::vector<RouteFrame>& direct,
                         std::int64_t frequency) {
    MatchResult result;
    if (frequency <= 0) {
        result.unclear = windows.size();
        return result;
    }
    const double to_ms = 1000.0 / static_cast<double>(frequency);
    std::vector<std::pair<std::uint32_t, std::int64_t>> candidates;
    for (const RouteFrame& w : windows) {
        candidates.clear();
        for (const RouteFrame& d : direct) {
            const double gap = static_cast<double>(w.arrival - d.arrival) * to_ms;
            if (!(gap > -40.0 && gap < 150.0)) continue;
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < w.print.size(); ++i) {
                // The sum is at most 2304 * 255 = 587,520, which fits easily.
                sum += static_cast<std::uint32_t>(w.print[i] > d.print[i] ? w.print[i] - d.print[i]
                                                                          : d.print[i] - w.print[i]);
            }
            candidates.emplace_back(sum, d.arrival);
        }
        // A single candidate has no rival to be compared with, so it is not accepted.
        if (candidates.size() < 2) {
            ++result.unclear;
            continue;
        }
        std::partial_sort(candidates.begin(), candidates.begin() + 2, candidates.end());
        // Sums of 400 and 900 match, as 800 is below 900; 400 and 800 do not. On a still picture
        // both sums can be 0, which counts as unclear.
        if (2ull * candidates[0].first < candidates[1].first) {
            result.delays_ms.push_back(static_cast<double>(w.arrival - candidates[0].second) * to_ms);
        } else {
            ++result.unclear;
        }
    }
    return result;
}

} // namespace ls::diag

// The comparison's per-frame and final costs: the 64 × 36 fingerprint of a
// 1080p NV12 and a 4K P010 frame against reading the same bytes once (the
// fingerprint reads 2304 bytes of them, so it should be far below), and the
// pairing of 600 Windows frames with 600 direct frames.

#include "diag/fingerprint.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace ls::diag {
namespace {

CapturedFrame frame_of(PixelFormat format, std::uint32_t w, std::uint32_t h) {
    CapturedFrame f;
    f.format = format;
    f.width = w;
    f.height = h;
    f.pixels.resize(frame_size(format, w, h));
    std::mt19937 random(7);
    for (auto& b : f.pixels) b = static_cast<std::uint8_t>(random());
    return f;
}

void BM_Fingerprint(benchmark::State& state, PixelFormat format, std::uint32_t w, std::uint32_t h) {
    const CapturedFrame f = frame_of(format, w, h);
    for (auto _ : state) benchmark::DoNotOptimize(fingerprint(f));
}

void BM_ReadOnce(benchmark::State& state, PixelFormat format, std::uint32_t w, std::uint32_t h) {
    const CapturedFrame f = frame_of(format, w, h);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < f.pixels.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, f.pixels.data() + i, 8);
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.pixels.size()));
}

BENCHMARK_CAPTURE(BM_Fingerprint, nv12_1080p, PixelFormat::Nv12, 1920, 1080);
BENCHMARK_CAPTURE(BM_ReadOnce, nv12_1080p, PixelFormat::Nv12, 1920, 1080);
BENCHMARK_CAPTURE(BM_Fingerprint, p010_2160p, PixelFormat::P010, 3840, 2160);
BENCHMARK_CAPTURE(BM_ReadOnce, p010_2160p, PixelFormat::P010, 3840, 2160);

// Ten seconds at 60 fps on both routes, a moving picture, the Windows route
// one frame later: every Windows frame has about eleven candidates.
void BM_Match600x600(benchmark::State& state) {
    constexpr std::int64_t frequency = 10'000'000;
    constexpr std::int64_t period = frequency / 60;
    std::vector<RouteFrame> direct(600);
    std::vector<RouteFrame> windows(600);
    for (std::size_t i = 0; i < 600; ++i) {
        direct[i].arrival = static_cast<std::int64_t>(i) * period;
        direct[i].print.fill(static_cast<std::uint8_t>(i));
        windows[i].arrival = direct[i].arrival + period;
        windows[i].print = direct[i].print;
    }
    std::size_t matched = 0;
    for (auto _ : state) {
        const MatchResult r = match_frames(windows, direct, frequency);
        matched = r.delays_ms.size();
        benchmark::DoNotOptimize(matched);
    }
    state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_Match600x600)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ls::diag

BENCHMARK_MAIN();

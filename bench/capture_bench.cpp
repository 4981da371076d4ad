// Frame delivery costs besides the copy itself (sample_copy_bench): allocations
// per frame through the pool, and the wake-up delay from publishing a frame to
// the render side taking it.

#include "base/clock.h"
#include "base/event.h"
#include "capture/capture_shared.h"
#include "capture/sample_copy.h"

#include "allocation_count.h"
#include "driver_frames.h"
#include "median_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace ls {
namespace {

using bench::Source;
// Entry 0 must stay the NV12 1080p one: steady_state is registered under that name and sets
// PixelFormat::Nv12 itself instead of deriving it from the entry.
const Source& nv12_source = bench::driver_sources[0];

// A fixed byte pattern, so that each run copies the same data: index 0 gives 3, index 36 gives
// 255, index 37 wraps to 6. For the NV12 entry the size is 2048 * (1088 + 544) = 3342336 bytes,
// padding included.
std::vector<std::uint8_t> source_memory(const Source& s) {
    std::vector<std::uint8_t> memory(bench::memory_size(s));
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return memory;
}

// get buffer → copy → publish → take → return, as capture and render do it.
void steady_state(benchmark::State& state) {
    const Source& s = nv12_source;
    const std::vector<std::uint8_t> memory = source_memory(s);
    const LockedView view = locked_view(Locked2D{memory.data(), s.pitch, memory.data(), memory.size()});
    CaptureShared shared(Event::create());
    // A running number here, not a time; its parity decides which frames get taken.
    std::int64_t arrival = 0;
    auto one_frame = [&] {
        std::vector<std::uint8_t> pixels = shared.get_buffer();
        const std::size_t copied = copy_sample(s.subtype, s.width, s.height, view, pixels);
        // The pixel vector is moved from pool to frame to shared state and back, so no step in
        // here copies it.
        CapturedFrame frame;
        frame.pixels = std::move(pixels);
        frame.arrival = ++arrival;
        frame.width = s.width;
        frame.height = s.height;
        frame.format = PixelFormat::Nv12;
        benchmark::DoNotOptimize(copied);
        shared.publish(std::move(frame));
        // The render side misses every other frame, as it does when the
        // capture rate is above the display rate.
        if (arrival % 2 == 0) {
            // Frame 1 stays untaken, frame 2 is taken, and so on. An untaken buffer never reaches
            // return_buffer here, so only CaptureShared itself can bring it back into use.
            if (std::optional<CapturedFrame> taken = shared.take()) shared.return_buffer(std::move(taken->pixels));
        }
    };
    // Eight frames, four of them taken, let the pool buffers reach full size before counting
    // starts. The count is even, so the first measured frame is an untaken one.
    for (int i = 0; i < 8; ++i) one_frame();
    test::start_counting_allocations();
    for (auto _ : state) one_frame();
    const long allocations = test::stop_counting_allocations();
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// Sorts its own copy and picks index p * n, clamped to the last: with 2000 values, 0.5 gives index
// 1000 and 0.99 gives 1980, while 1.0 would give 2000 and is cut to 1999. An empty input yields 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

constexpr int wake_samples = 2000;

// Render side blocked on the frame event; capture side publishes one frame at a
// time and lets the render side go back to waiting before the next.
void publish_to_take(benchmark::State& state) {
    // Only the render thread writes this while it runs; the percentiles are read after the join,
    // so no lock is needed.
    std::vector<double> micros;
    for (auto _ : state) {
        CaptureShared shared(Event::create());
        std::atomic<int> taken{0};
        std::atomic<bool> stop{false};
        micros.clear();
        micros.reserve(wake_samples);
        std::thread render([&] {
            while (!stop) {
                // Nothing signals the event at the end, so the timeout is what lets the thread see
                // `stop`.
                if (!shared.frame_event().wait(std::chrono::milliseconds(100))) continue;
                if (std::optional<CapturedFrame> frame = shared.take()) {
                    // The clock is read after take(), so the delay covers publish, wake-up and
                    // take together.
                    const std::int64_t delay = perf_counter() - frame->arrival;
                    micros.push_back(static_cast<double>(delay) * 1e6 / static_cast<double>(perf_frequency()));
                    shared.return_buffer(std::move(frame->pixels));
                    // Counted last: the publisher goes on only once the sample is stored and the
                    // buffer is back in the pool.
                    taken.fetch_add(1);
                }
            }
        });
        for (int i = 0; i < wake_samples; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            CapturedFrame frame;
            frame.pixels = shared.get_buffer();
            // A tiny payload keeps pixel work out of the measured delay.
            frame.pixels.resize(64);
            frame.arrival = perf_counter();
            // Read before publishing. Read afterwards, it could already include this frame, and
            // the loop below would spin forever.
            const int before = taken.load();
            shared.publish(std::move(frame));
            while (taken.load() == before) std::this_thread::yield();
        }
        stop = true;
        render.join();
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

// The same hand-over with a bare event: what waking a thread costs at all.
void event_ping(benchmark::State& state) {
    // Built like publish_to_take, with the same sample count, pause and timeout, so that the
    // difference between the two is the cost of CaptureShared.
    std::vector<double> micros;
    for (auto _ : state) {
        auto event = Event::create();
        std::atomic<std::int64_t> sent{0};
        std::atomic<int> seen{0};
        std::atomic<bool> stop{false};
        micros.clear();
        micros.reserve(wake_samples);
        std::thread waiter([&] {
            while (!stop) {
                if (!event->wait(std::chrono::milliseconds(100))) continue;
                const std::int64_t delay = perf_counter() - sent.load();
                micros.push_back(static_cast<double>(delay) * 1e6 / static_cast<double>(perf_frequency()));
                seen.fetch_add(1);
            }
        });
        for (int i = 0; i < wake_samples; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const int before = seen.load();
            // Stored before the signal, or the waiter could subtract the previous round's time.
            sent = perf_counter();
            event->signal();
            while (seen.load() == before) std::this_thread::yield();
        }
        stop = true;
        waiter.join();
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

} // namespace
} // namespace ls

int main(int argc, char** argv) {
    using namespace ls;
    benchmark::RegisterBenchmark("steady_state/NV12_1080p", steady_state)->Unit(benchmark::kMicrosecond);
    // One iteration is enough, as the function takes 2000 samples itself.
    benchmark::RegisterBenchmark("wake/publish_to_take", publish_to_take)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("wake/event_ping", event_ping)->Iterations(1)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n");
    const auto* wake = reporter.find("wake/publish_to_take");
    const auto* ping = reporter.find("wake/event_ping");
    // Either result is null when a benchmark filter left it out; the comparison is then skipped.
    if (wake != nullptr && ping != nullptr) {
        const auto& w = wake->counters;
        const auto& p = ping->counters;
        std::printf("Publish to take against a bare event wake-up: median %.2fx (%.1f us), p99 %.2fx (%.1f us)\n",
                    w.at("median_us").value / p.at("median_us").value, w.at("median_us").value,
                    w.at("p99_us").value / p.at("p99_us").value, w.at("p99_us").value);
    }
    benchmark::Shutdown();
    return 0;
}

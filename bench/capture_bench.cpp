// Frame delivery costs: the one sample copy against a plain memcpy of the same
// byte count, allocations per frame through the pool, and the wake-up delay
// from publishing a frame to the render side taking it.

#include "base/clock.h"
#include "base/event.h"
#include "capture/capture_shared.h"
#include "capture/sample_copy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace ls {
namespace {

struct Source {
    const char* name;
    SourceSubtype subtype;
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t pitch;
    std::uint32_t padded_rows; // rows of the first plane in memory
};

// Pitched and padded the way drivers hand frames over.
const Source sources[] = {
    {"NV12_1080p", SourceSubtype::Nv12, 1920, 1080, 2048, 1088},
    {"P010_2160p", SourceSubtype::P010, 3840, 2160, 7936, 2176},
    {"YUY2_1080p", SourceSubtype::Yuy2, 1920, 1080, 4096, 1080},
    {"RGB32_1080p", SourceSubtype::Rgb32, 1920, 1080, 7936, 1080},
    {"I420_1080p", SourceSubtype::I420, 1920, 1080, 2048, 1088},
    {"YV12_1080p", SourceSubtype::Yv12, 1920, 1080, 2048, 1088},
};

std::size_t memory_size(const Source& s) {
    const std::size_t p = static_cast<std::size_t>(s.pitch);
    switch (s.subtype) {
    case SourceSubtype::Nv12:
    case SourceSubtype::P010:
    case SourceSubtype::I420:
    case SourceSubtype::Yv12: return p * (s.padded_rows + (s.padded_rows + 1) / 2);
    default: return p * s.padded_rows;
    }
}

std::vector<std::uint8_t> source_memory(const Source& s) {
    std::vector<std::uint8_t> memory(memory_size(s));
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return memory;
}

void copy_frame(benchmark::State& state, const Source& s) {
    const std::vector<std::uint8_t> memory = source_memory(s);
    const LockedView view = locked_view(Locked2D{memory.data(), s.pitch, memory.data(), memory.size()});
    const std::size_t expected = sample_layout(s.subtype, s.width, s.height)->expected;
    std::vector<std::uint8_t> out;
    out.reserve(expected);
    if (copy_sample(s.subtype, s.width, s.height, view, out) != expected) {
        state.SkipWithError("the source layout was rejected");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(copy_sample(s.subtype, s.width, s.height, view, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(expected));
}

void plain_memcpy(benchmark::State& state, const Source& s) {
    const std::vector<std::uint8_t> memory = source_memory(s);
    const std::size_t expected = sample_layout(s.subtype, s.width, s.height)->expected;
    std::vector<std::uint8_t> out(expected);
    for (auto _ : state) {
        std::memcpy(out.data(), memory.data(), expected);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(expected));
}

// Row by row at the source pitch with nothing else: the part of the cost that
// comes from the pitched layout itself (rows of one size only, so not for the
// planar sources).
void pitched_memcpy(benchmark::State& state, const Source& s) {
    const std::vector<std::uint8_t> memory = source_memory(s);
    const SampleLayout layout = *sample_layout(s.subtype, s.width, s.height);
    const std::size_t rows = layout.expected / layout.luma_row;
    const std::size_t pitch = static_cast<std::size_t>(s.pitch);
    std::vector<std::uint8_t> out(layout.expected);
    for (auto _ : state) {
        for (std::size_t y = 0; y < rows; ++y) {
            std::memcpy(out.data() + y * layout.luma_row, memory.data() + y * pitch, layout.luma_row);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(layout.expected));
}

// get buffer → copy → publish → take → return, as capture and render do it.
void steady_state(benchmark::State& state) {
    const Source& s = sources[0];
    const std::vector<std::uint8_t> memory = source_memory(s);
    const LockedView view = locked_view(Locked2D{memory.data(), s.pitch, memory.data(), memory.size()});
    CaptureShared shared(Event::create());
    std::int64_t arrival = 0;
    auto one_frame = [&] {
        std::vector<std::uint8_t> pixels = shared.get_buffer();
        const std::size_t copied = copy_sample(s.subtype, s.width, s.height, view, pixels);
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
            if (std::optional<CapturedFrame> taken = shared.take()) shared.return_buffer(std::move(taken->pixels));
        }
    };
    for (int i = 0; i < 8; ++i) one_frame();
    allocations = 0;
    counting = true;
    for (auto _ : state) one_frame();
    counting = false;
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations.load()) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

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
    std::vector<double> micros;
    for (auto _ : state) {
        CaptureShared shared(Event::create());
        std::atomic<int> taken{0};
        std::atomic<bool> stop{false};
        micros.clear();
        micros.reserve(wake_samples);
        std::thread render([&] {
            while (!stop) {
                if (!shared.frame_event().wait(std::chrono::milliseconds(100))) continue;
                if (std::optional<CapturedFrame> frame = shared.take()) {
                    const std::int64_t delay = perf_counter() - frame->arrival;
                    micros.push_back(static_cast<double>(delay) * 1e6 / static_cast<double>(perf_frequency()));
                    shared.return_buffer(std::move(frame->pixels));
                    taken.fetch_add(1);
                }
            }
        });
        for (int i = 0; i < wake_samples; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            CapturedFrame frame;
            frame.pixels = shared.get_buffer();
            frame.pixels.resize(64);
            frame.arrival = perf_counter();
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

// Keeps every result so that the ratios of one run can be printed at the end.
// With repetitions (--benchmark_repetitions, best with random interleaving on a
// shared machine) the median of each benchmark counts.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                results[name] = run;
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
                results[name] = run;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The run of the benchmark registered under `name` (runs may carry
    // suffixes such as "/iterations:1").
    const Run* find(const std::string& name) const {
        for (const auto& [key, run] : results) {
            if (key == name || key.rfind(name + "/", 0) == 0) return &run;
        }
        return nullptr;
    }
    std::map<std::string, Run> results;
    std::set<std::string> medians;
};

} // namespace
} // namespace ls

int main(int argc, char** argv) {
    using namespace ls;
    for (const Source& s : sources) {
        benchmark::RegisterBenchmark((std::string("copy/") + s.name).c_str(), copy_frame, s)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("memcpy/") + s.name).c_str(), plain_memcpy, s)
            ->Unit(benchmark::kMicrosecond);
        if (s.subtype != SourceSubtype::I420 && s.subtype != SourceSubtype::Yv12) {
            benchmark::RegisterBenchmark((std::string("rows/") + s.name).c_str(), pitched_memcpy, s)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("steady_state/NV12_1080p", steady_state)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("wake/publish_to_take", publish_to_take)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("wake/event_ping", event_ping)->Iterations(1)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSample copy against one memcpy of the same bytes (same run); in brackets a\n"
                "row-by-row memcpy at the source pitch against the same memcpy:\n");
    for (const Source& s : sources) {
        const auto* copy = reporter.find(std::string("copy/") + s.name);
        const auto* base = reporter.find(std::string("memcpy/") + s.name);
        const auto* rows = reporter.find(std::string("rows/") + s.name);
        if (copy == nullptr || base == nullptr) continue;
        std::printf("  %-12s %.2fx", s.name, copy->GetAdjustedRealTime() / base->GetAdjustedRealTime());
        if (rows != nullptr) std::printf("  (%.2fx)", rows->GetAdjustedRealTime() / base->GetAdjustedRealTime());
        std::printf("\n");
    }
    const auto* wake = reporter.find("wake/publish_to_take");
    const auto* ping = reporter.find("wake/event_ping");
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

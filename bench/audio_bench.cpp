// Sound path: the pump's cost per 10 ms packet against a plain copy of the same
// bytes, the buffer and the lost frames over ten simulated minutes of drifting
// clocks, heap allocations per packet, and how fast the thread answers a
// request while the sound is off.

#include "audio/pump.h"
#include "audio/sim/sim_sound.h"
#include "audio/sound_thread.h"

#include "allocation_count.h"
#include "support/manual_clock.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>


namespace ls {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t packet_frames = 480; // 10 ms at 48 kHz

SampleFormat format_of(std::int64_t is_float) {
    return {2, 48000, is_float ? SampleType::Float32 : SampleType::Int16};
}

std::vector<std::uint8_t> noise(std::size_t bytes) {
    std::vector<std::uint8_t> v(bytes);
    std::uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

// The same bytes with memcpy: the floor for one packet.
void BM_PlainCopy(benchmark::State& state) {
    const SampleFormat f = format_of(state.range(0));
    const std::size_t bytes = std::size_t{packet_frames} * f.frame_bytes();
    const std::vector<std::uint8_t> src = noise(bytes);
    std::vector<std::uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PlainCopy)->ArgNames({"float"})->Arg(1)->Arg(0);

// A stream pair that hands out one ready packet per pass and an empty output,
// so only the pump's own work is measured.
class BenchStreams final : public SoundStreams {
public:
    explicit BenchStreams(SampleFormat f) : format_(f), capture_(f), render_(capture_.bytes()) {}
    void arm() { capture_.ready = true; }
    const SampleFormat& format() const override { return format_; }
    CaptureClient& capture() override { return capture_; }
    RenderClient& render() override { return render_; }

private:
    struct Capture final : CaptureClient {
        explicit Capture(SampleFormat f) : packet(std::size_t{packet_frames} * f.frame_bytes()) {
            for (std::size_t i = 0; i + f.sample_bytes() <= packet.size(); i += f.sample_bytes()) {
                if (f.type == SampleType::Float32) {
                    const float v = static_cast<float>(i % 2000) / 2000.0f - 0.5f;
                    std::memcpy(&packet[i], &v, 4);
                } else {
                    const auto v = static_cast<std::int16_t>(static_cast<int>(i % 60000) - 30000);
                    std::memcpy(&packet[i], &v, 2);
                }
            }
        }
        std::size_t bytes() const { return packet.size(); }
        bool wait(std::chrono::milliseconds) override { return true; }
        Hresult next_packet_size(std::uint32_t& frames) override {
            frames = ready ? packet_frames : 0;
            return hr_ok;
        }
        Hresult get_buffer(CapturePacket& p) override {
            p = {packet.data(), packet_frames, 0};
            return hr_ok;
        }
        Hresult release_buffer(std::uint32_t) override {
            ready = false;
            return hr_ok;
        }
        std::vector<std::uint8_t> packet;
        bool ready = false;
    };
    struct Render final : RenderClient {
        explicit Render(std::size_t bytes) : out(bytes) {}
        std::uint32_t buffer_size() const override { return 1920; }
        Hresult padding(std::uint32_t& frames) override {
            frames = 0;
            return hr_ok;
        }
        Hresult get_buffer(std::uint32_t, std::uint8_t*& data) override {
            data = out.data();
            return hr_ok;
        }
        Hresult release_buffer(std::uint32_t) override { return hr_ok; }
        std::vector<std::uint8_t> out;
    };
    SampleFormat format_;
    Capture capture_;
    Render render_;
};

// One whole pump pass per 10 ms packet: stereo, float or 16-bit, at the given
// volume (1.0: untouched copy; 0.5: gain 0.25).
void BM_PumpPacket(benchmark::State& state) {
    const SampleFormat f = format_of(state.range(0));
    const float volume = static_cast<float>(state.range(1)) / 100.0f;
    BenchStreams streams(f);
    SoundShared sound(volume, false);
    for (auto _ : state) {
        streams.arm();
        const PumpResult r = pump(streams, sound);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet_frames * f.frame_bytes()));
}
BENCHMARK(BM_PumpPacket)->ArgNames({"float", "volume%"})->Args({1, 100})->Args({1, 50})->Args({0, 100})->Args({0, 50});

// Both stream clocks move only when the benchmark says so.
using SimClock = test::ManualClock;

std::unique_ptr<SoundStreams> open_sim(sim::SimSoundSystem& system, const std::shared_ptr<SimClock>& clock,
                                       std::int32_t output_ppm) {
    system.set_clock([clock] { return clock->now(); });
    system.add_endpoint(SoundDirection::Capture, {"cap", "Digital Audio Interface (USB Video)", true, {2, 48000, true, 32}});
    system.add_endpoint(SoundDirection::Output, {"out", "Lautsprecher", true, {}});
    system.set_output_ppm(output_ppm);
    auto capture = system.device("cap");
    auto output = system.device("out");
    return std::move(system.open_streams(*capture.object, *output.object).object);
}

// Ten simulated minutes of 10 ms packets with the output clock `ppm` off the
// capture clock. Counters: the most sound ever buffered, the drift in frames,
// the frames the pump dropped, the silence the output played for lack of data.
void BM_DriftTenMinutes(benchmark::State& state) {
    const auto ppm = static_cast<std::int32_t>(state.range(0));
    PumpCounters counters;
    sim::SimStats stats;
    for (auto _ : state) {
        auto clock = std::make_shared<SimClock>(TimePoint{});
        sim::SimSoundSystem system;
        auto streams = open_sim(system, clock, ppm);
        SoundShared sound(1.0f, false);
        counters = {};
        for (int i = 0; i < 60000; ++i) {
            clock->advance(10ms);
            if (!pump(*streams, sound, &counters).ok) state.SkipWithError("pump failed");
        }
        stats = system.stats();
    }
    const double captured = 48000.0 * 600;
    state.counters["max_buffer_ms"] = stats.max_padding * 1000.0 / 48000.0;
    state.counters["drift_frames"] = captured * -ppm / 1e6;
    state.counters["dropped_frames"] = static_cast<double>(counters.frames_dropped);
    state.counters["underrun_frames"] = static_cast<double>(stats.output_underrun_frames);
}
BENCHMARK(BM_DriftTenMinutes)->ArgNames({"output_ppm"})->Arg(-5000)->Arg(0)->Arg(5000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

// Heap allocations of the pump on the simulator, per packet (16-bit, gain 0.25).
void BM_PumpAllocations(benchmark::State& state) {
    auto clock = std::make_shared<SimClock>(TimePoint{});
    sim::SimSoundSystem system;
    auto streams = open_sim(system, clock, 0);
    SoundShared sound(0.5f, false);
    PumpCounters counters;
    long allocations = 0;
    for (auto _ : state) {
        clock->advance(10ms);
        test::start_counting_allocations();
        const PumpResult r = pump(*streams, sound, &counters);
        allocations += test::stop_counting_allocations();
        benchmark::DoNotOptimize(r);
    }
    state.counters["allocs_per_packet"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::uint64_t>(1, counters.packets));
}
BENCHMARK(BM_PumpAllocations);

// Off: a source request is answered (the status turns Playing) how soon after
// it was sent, on the real clock.
void BM_OffAnswersRequest(benchmark::State& state) {
    auto system = std::make_shared<sim::SimSoundSystem>();
    system->add_endpoint(SoundDirection::Capture, {"cap", "Digital Audio Interface (USB Video)", true, {2, 48000, true, 32}});
    system->add_endpoint(SoundDirection::Output, {"out", "Lautsprecher", true, {}});
    auto shared = std::make_shared<SoundShared>(1.0f, false);
    auto [tx, rx] = make_channel<SoundRequest>();
    SoundPlatform platform;
    platform.system = system;
    SoundStart start;
    start.shared = shared;
    start.requests = std::move(rx);
    start.video_name = "USB Video";
    start.source = {SoundSource::Kind::Off, {}};
    ThreadStart thread = start_sound_thread(std::move(platform), std::move(start));
    auto wait_for = [&](SoundStatus::Kind kind) {
        while (shared->status().snapshot().status.kind != kind) std::this_thread::yield();
    };
    wait_for(SoundStatus::Kind::Off);
    double worst = 0;
    for (auto _ : state) {
        // Let the thread settle into its idle wait first.
        state.PauseTiming();
        std::this_thread::sleep_for(30ms);
        state.ResumeTiming();
        const auto sent = std::chrono::steady_clock::now();
        tx.send(sound_request::Source{"USB Video", {}});
        wait_for(SoundStatus::Kind::Playing);
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        state.PauseTiming();
        tx.send(sound_request::Source{"USB Video", {SoundSource::Kind::Off, {}}});
        wait_for(SoundStatus::Kind::Off);
        state.ResumeTiming();
    }
    tx.send(sound_request::Quit{});
    thread.thread->join();
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_OffAnswersRequest)->Iterations(20)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace ls

BENCHMARK_MAIN();

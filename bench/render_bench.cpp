// The render loop's own costs on the recording renderer (no GPU): CPU time per
// presented frame against the 60 Hz frame period, publish → present latency
// against a bare event wake-up in the same run, allocations of the overlay per
// present, and passes per second when idle.

#include "audio/sound_shared.h"
#include "base/clock.h"
#include "base/event.h"
#include "base/thread.h"
#include "capture/capture_shared.h"
#include "capture/capture_types.h"
#include "render/overlay.h"
#include "render/render_loop.h"
#include "render/sim/recording_renderer.h"

#include "allocation_count.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>


namespace ls {
namespace {

using namespace std::chrono_literals;

// About 16.67 million ns, the time budget of one frame at 60 Hz.
constexpr double frame_period_60_ns = 1e9 / 60.0;

// Converts to double before multiplying, so large tick counts cannot overflow an integer. At 10
// million ticks per second, 150 ticks become 15000 ns.
double to_ns(std::int64_t ticks) { return static_cast<double>(ticks) * 1e9 / static_cast<double>(perf_frequency()); }

// Nearest rank on a sorted copy: p * (n - 1), rounded. With 5000 values, 0.5 gives index 2500 and
// 0.99 gives 4949; an empty input yields 0, which the ratios further down test for.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

// The shared state that a render loop needs, filled in as if a 1080p60 NV12 capture were running,
// so that the overlay has real values to format. Each benchmark makes its own, and nothing carries
// over from one to the next.
struct Records {
    Records() {
        Settings settings;
        settings.info = true;
        state = std::make_shared<SharedState>(settings, TimePoint{}, Event::create());
        state->publish_window_size(ClientRect{0, 0, 1920, 1080}, 96);
        state->set_refresh_rate(60.0);
        // `capture` already exists here, because default member initialisers run before the
        // constructor body. The lock is held until the constructor ends.
        auto s = capture->status().lock();
        s->state = CaptureState{CaptureState::Kind::Running, {}};
        s->device = CaptureDevice{"00-00 Pro Capture HDMI 4K+", "\\\\?\\pci#ven_1cd7"};
        NativeFormat f;
        f.subtype = fourcc_subtype(fourcc('N', 'V', '1', '2'));
        f.width = 1920;
        f.height = 1080;
        f.fps_num = 60;
        f.fps_den = 1;
        s->current = f;
        s->measured_fps = 60.0;
        s->signal = Signal{60.0, 1920, 1080, false};
        s->signal_state = 3;
        s->direct = DirectStatus::of(DirectStatus::Kind::Direct);
        s->latency_present = 1;
        s->latency_ms = 4.2f;
    }
    // Plays the capture side: takes a pool buffer, sizes it for NV12 1080p and publishes it. The
    // pixels are not filled in, since only the hand-over counts. `arrival` is a perf_counter
    // value, which PresentStamp later uses to recognise the frame.
    void publish(std::int64_t arrival) {
        CapturedFrame frame;
        frame.width = 1920;
        frame.height = 1080;
        frame.format = PixelFormat::Nv12;
        frame.pixels = capture->get_buffer();
        frame.pixels.resize(frame_size(frame.format, frame.width, frame.height));
        frame.arrival = arrival;
        capture->publish(std::move(frame));
    }
    std::shared_ptr<SharedState> state;
    std::shared_ptr<CaptureShared> capture = std::make_shared<CaptureShared>(Event::create());
    std::shared_ptr<SoundShared> sound = std::make_shared<SoundShared>(0.8f, false);
};

class NullUi final : public RenderUiPort {
public:
    void render_finished() override {}
    void screenshot_saved(bool) override {}
};

// Both recording switches are off, to keep the recorder's own bookkeeping out of the times and
// allocation counts.
sim::RecordingOptions quiet_options() {
    sim::RecordingOptions o;
    o.keep_calls = false;
    o.record_lines = false;
    return o;
}

// The loop runs on the benchmark's own thread; its wait is the driver: each
// call ends the previous pass (timed), publishes the next 1080p frame and
// returns at once as if the frame event had woken the loop.
void BM_LoopCpuPerPresentedFrame(benchmark::State& st) {
    constexpr int warm_up = 200;
    constexpr int frames = 5000;
    std::vector<double> pass_ns;
    long pass_allocations = 0;
    for (auto _ : st) {
        Records r;
        auto graphics = std::make_shared<sim::RecordingGraphics>(quiet_options());
        pass_ns.clear();
        // Reserved up front, because samples are pushed while allocations are being counted;
        // growth of this vector would show up as cost of the loop.
        pass_ns.reserve(frames);
        int calls = 0;
        std::int64_t pass_begin = 0;
        RenderPlatform platform;
        platform.graphics = graphics;
        platform.ui = std::make_shared<NullUi>();
        platform.open_log = [] { return nullptr; };
        // Captures locals by reference, which works because run_render_loop runs on this thread
        // and returns before they go out of scope.
        platform.wait = [&](std::span<Event* const> events, std::chrono::milliseconds) -> std::optional<std::size_t> {
            const std::int64_t t = perf_counter();
            // `calls` is the number of earlier waits. Samples come from calls 201 to 5200, which
            // makes exactly 5000 passes; the pass before call 201 is also the first one whose
            // allocations count.
            if (calls > warm_up) pass_ns.push_back(to_ns(t - pass_begin));
            if (calls == warm_up) test::start_counting_allocations();
            if (++calls > warm_up + frames) {
                // Paused before quitting, so that tearing down the loop is not counted. The total
                // stays readable through counted_allocations().
                static_cast<void>(test::pause_counting_allocations());
                r.state->quit();
                // Index 1, not 0, so the loop is not told that a frame has come.
                return 1;
            }
            // Polls the frame event as a real wait would have done. It must come before the
            // publish below, so that it deals with the previous frame's signal and not the new
            // one.
            events[0]->wait(0ms);
            // The capture side's allocations are left out. The earlier state is restored
            // afterwards, so the warm-up passes stay uncounted.
            const bool was_counting = test::pause_counting_allocations();
            r.publish(perf_counter());
            test::resume_counting_allocations(was_counting);
            // Read last, so that publishing is not part of the timed pass.
            pass_begin = perf_counter();
            return 0;
        };
        run_render_loop(std::move(platform), RenderStart{r.state, r.capture, r.sound, Language::German});
        pass_allocations = test::counted_allocations();
    }
    const double median = percentile(pass_ns, 0.5);
    const double p99 = percentile(pass_ns, 0.99);
    st.counters["median_us"] = median / 1000.0;
    st.counters["p99_us"] = p99 / 1000.0;
    // A share of the frame period: a median of 250 us gives 0.015.
    st.counters["median_of_60Hz_period"] = median / frame_period_60_ns;
    st.counters["p99_of_60Hz_period"] = p99 / frame_period_60_ns;
    st.counters["allocations_per_pass"] = static_cast<double>(pass_allocations) / frames;
}
BENCHMARK(BM_LoopCpuPerPresentedFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// Carries one latency sample from the render thread to the benchmark thread. `expected` holds the
// arrival time being waited for, and 0 means none. The benchmark sets it before publishing; the
// present callback clears it and signals `presented`.
struct PresentStamp {
    std::atomic<std::int64_t> expected{0};
    std::atomic<std::int64_t> latency{0};
    std::unique_ptr<Event> presented = Event::create();
    static void on_present(void* context, std::int64_t arrival) {
        auto* self = static_cast<PresentStamp*>(context);
        const std::int64_t t = perf_counter();
        const std::int64_t want = self->expected.load();
        // Presents of any other frame are ignored. Once `expected` is cleared, presenting the same
        // frame again does not produce a second sample.
        if (want != 0 && arrival == want) {
            // Stored before the signal, so the woken thread reads the latency of this round.
            self->latency.store(t - want);
            self->expected.store(0);
            self->presented->signal();
        }
    }
};

// Frame published → the present call, on a real render thread with real
// waits, against one thread waking another through an event.
void BM_PublishToPresentVsBareWake(benchmark::State& st) {
    constexpr int rounds = 3000;
    std::vector<double> loop_ns;
    std::vector<double> bare_ns;
    for (auto _ : st) {
        Records r;
        // Must outlive the render thread, which reaches it through a raw pointer; the join below
        // comes before the end of this scope.
        PresentStamp stamp;
        sim::RecordingOptions options = quiet_options();
        options.on_present = &PresentStamp::on_present;
        options.on_present_context = &stamp;
        auto graphics = std::make_shared<sim::RecordingGraphics>(options);
        RenderPlatform platform;
        platform.graphics = graphics;
        platform.ui = std::make_shared<NullUi>();
        platform.open_log = [] { return nullptr; };
        ThreadStart started =
            start_render_thread(std::move(platform), RenderStart{r.state, r.capture, r.sound, Language::German});
        std::this_thread::sleep_for(50ms); // renderer made
        loop_ns.clear();
        for (int i = 0; i < rounds; ++i) {
            const std::int64_t arrival = perf_counter();
            // Set before publishing. Otherwise the present could come first, match nothing, and
            // leave the wait below to time out.
            stamp.expected.store(arrival);
            r.publish(arrival);
            // A missed present ends the rounds after two seconds instead of hanging; the
            // percentiles then rest on the samples so far.
            if (!stamp.presented->wait(2s)) break;
            loop_ns.push_back(to_ns(stamp.latency.load()));
            // Gives the loop time to go back to its wait, so the next round measures a real
            // wake-up.
            std::this_thread::sleep_for(200us);
        }
        r.state->quit();
        started.thread->join();

        // The same wake-up without the loop.
        auto go = Event::create();
        // `go` wakes the waiter and `back` reports that its time is stored, so each round finishes
        // before the next overwrites `sent`.
        auto back = Event::create();
        std::atomic<std::int64_t> sent{0};
        std::atomic<std::int64_t> woke{0};
        std::atomic<bool> stop{false};
        std::thread waiter([&] {
            Event* events[] = {go.get()};
            while (!stop.load()) {
                // The timeout lets the waiter notice `stop`, which comes without a signal.
                if (wait_any(events, 100ms)) {
                    woke.store(perf_counter() - sent.load());
                    back->signal();
                }
            }
        });
        bare_ns.clear();
        for (int i = 0; i < rounds; ++i) {
            sent.store(perf_counter());
            go->signal();
            if (!back->wait(2s)) break;
            bare_ns.push_back(to_ns(woke.load()));
            std::this_thread::sleep_for(200us);
        }
        stop.store(true);
        waiter.join();
    }
    const double loop_median = percentile(loop_ns, 0.5);
    const double bare_median = percentile(bare_ns, 0.5);
    st.counters["loop_median_us"] = loop_median / 1000.0;
    st.counters["loop_p99_us"] = percentile(loop_ns, 0.99) / 1000.0;
    st.counters["bare_median_us"] = bare_median / 1000.0;
    st.counters["bare_p99_us"] = percentile(bare_ns, 0.99) / 1000.0;
    // Above 1 is what the loop adds: 30 us against a bare 10 us gives 3. Without bare samples the
    // median is 0, and the ratio is reported as 0 instead of dividing by it.
    st.counters["median_ratio"] = bare_median > 0 ? loop_median / bare_median : 0.0;
    st.counters["p99_ratio"] =
        percentile(bare_ns, 0.99) > 0 ? percentile(loop_ns, 0.99) / percentile(bare_ns, 0.99) : 0.0;
}
BENCHMARK(BM_PublishToPresentVsBareWake)->Iterations(1)->Unit(benchmark::kMillisecond);

// build_overlay + build_colour_text + its publication, with every line of the
// information block, a notice and the sound line: steady-state allocations.
void BM_OverlayPerPresent(benchmark::State& st) {
    Records r;
    {
        // The inner scope drops the lock before the state is handed to the overlay code.
        auto s = r.state->state().lock();
        s->device_label = "Wohnzimmer-Konsole mit langem Namen";
        s->shown_fps = 59.9f;
        s->delay_ms = 22.4f;
        // Expires an hour ahead, so the notice stays current for the whole benchmark.
        s->notice = Notice{"Lautstärke 80 %", now() + 1h};
    }
    {
        auto s = r.sound->status().lock();
        s->status = SoundStatus::of(SoundStatus::Kind::Playing);
        s->source = SoundEndpoint{"{0.0.1.00000000}.{a}", "Pro Capture HDMI 4K+ (Audio)"};
        s->buffer_ms = 12.0f;
    }
    OverlayBuilder builder(Language::German);
    std::string colour;
    const ColourLine line{Matrix::Bt2020, false, Transfer::Pq, true, true, RenderChoices{}};
    // The time is taken once, so every build sees the same inputs and produces text of the same
    // length.
    const OverlayInputs in{true, std::nullopt, now()};
    for (int i = 0; i < 10; ++i) { // strings grow to size
        build_colour_text(colour, line, Language::German);
        publish_colour_text(*r.state, colour);
        benchmark::DoNotOptimize(builder.build(*r.capture, *r.state, *r.sound, in));
    }
    test::start_counting_allocations();
    for (auto _ : st) {
        build_colour_text(colour, line, Language::German);
        publish_colour_text(*r.state, colour);
        benchmark::DoNotOptimize(builder.build(*r.capture, *r.state, *r.sound, in));
    }
    const long allocations = test::stop_counting_allocations();
    st.counters["allocations_per_present"] =
        static_cast<double>(allocations) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_OverlayPerPresent);

// Passes per second of a real loop with no frames and nothing pending, and
// with 20 wakes a second.
void BM_IdlePassesPerSecond(benchmark::State& st) {
    const int wakes_per_second = static_cast<int>(st.range(0));
    double passes_per_second = 0.0;
    for (auto _ : st) {
        Records r;
        auto graphics = std::make_shared<sim::RecordingGraphics>(quiet_options());
        // One wait is taken as one pass. The render thread counts while this thread reads, hence
        // the atomic.
        std::atomic<long> waits{0};
        RenderPlatform platform;
        platform.graphics = graphics;
        platform.ui = std::make_shared<NullUi>();
        platform.open_log = [] { return nullptr; };
        // Counts, then waits for real with the loop's own timeout, so the loop keeps its normal
        // idle rhythm.
        platform.wait = [&](std::span<Event* const> events, std::chrono::milliseconds timeout) {
            waits.fetch_add(1);
            return wait_any(events, timeout);
        };
        ThreadStart started =
            start_render_thread(std::move(platform), RenderStart{r.state, r.capture, r.sound, Language::German});
        // Start-up passes fall into this pause and are left out through `before`.
        std::this_thread::sleep_for(200ms);
        const long before = waits.load();
        const auto t0 = std::chrono::steady_clock::now();
        constexpr auto span = 3s;
        if (wakes_per_second > 0) {
            // 20 wakes a second give a gap of 50000 us, so about 60 wakes in the three seconds;
            // sleeping too long makes it slightly fewer.
            const auto gap = std::chrono::microseconds(1'000'000 / wakes_per_second);
            while (std::chrono::steady_clock::now() - t0 < span) {
                std::this_thread::sleep_for(gap);
                r.state->wake();
            }
        } else {
            std::this_thread::sleep_for(span);
        }
        // Divides by the measured time, not the nominal three seconds, because the wake loop can
        // overrun by up to a gap.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        passes_per_second = static_cast<double>(waits.load() - before) / seconds;
        r.state->quit();
        started.thread->join();
    }
    st.counters["passes_per_second"] = passes_per_second;
    // Printed beside the result for comparison: 10 passes a second when idle, 30 with 20 wakes.
    st.counters["limit"] = 10.0 + wakes_per_second;
}
BENCHMARK(BM_IdlePassesPerSecond)->Arg(0)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ls

BENCHMARK_MAIN();

// The render thread with the real adapter on a real window for a few seconds
// while a test thread publishes 1080p frames.
//
// Wine 10 answers SetMaximumFrameLatency with E_NOTIMPL, so there creation
// fails at that step every time, as it must: the test then checks that the
// thread retries about every 500 ms without spinning, that the failed attempts
// leak nothing (handles, memory), that the frames' buffers keep going back to
// the pool and that quit ends the thread within its bound. Where creation
// succeeds (Windows, a later Wine) the same test wants frames converted and
// presented.

#include "base/win/win32.h"
#include "render/render_loop.h"
#include "render/win/win_renderer.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Counts what the loop asks of the renderer, passing everything on.
class CountingRenderer final : public Renderer {
public:
    CountingRenderer(std::unique_ptr<Renderer> inner, std::atomic<int>& converts, std::atomic<int>& presents)
        : inner_(std::move(inner)), converts_(converts), presents_(presents) {
        info_ = inner_->info();
    }
    RenderStatus resize(std::uint32_t w, std::uint32_t h) override { return sync(inner_->resize(w, h)); }
    RenderStatus set_hdr_output(bool on) override { return sync(inner_->set_hdr_output(on)); }
    RenderStatus upload(const CapturedFrame& frame) override { return sync(inner_->upload(frame)); }
    RenderStatus convert(const RenderParams& params, std::optional<std::uint32_t> field) override {
        const RenderStatus s = sync(inner_->convert(params, field));
        if (s.ok()) ++converts_;
        return s;
    }
    RenderStatus draw(const FrameDrawing& drawing) override { return sync(inner_->draw(drawing)); }
    RenderStatus present(bool tearing) override {
        const RenderStatus s = sync(inner_->present(tearing));
        if (s.ok()) ++presents_;
        return s;
    }
    ReadBack read_picture() override {
        ReadBack r = inner_->read_picture();
        info_ = inner_->info();
        return r;
    }

private:
    RenderStatus sync(RenderStatus s) {
        info_ = inner_->info();
        return s;
    }
    std::unique_ptr<Renderer> inner_;
    std::atomic<int>& converts_;
    std::atomic<int>& presents_;
};

class CountingGraphics final : public GraphicsPlatform {
public:
    explicit CountingGraphics(std::unique_ptr<GraphicsPlatform> inner) : inner_(std::move(inner)) {}
    CreatedRenderer create_renderer(std::uint32_t width, std::uint32_t height) override {
        const auto begun = SteadyClock::now();
        CreatedRenderer created = inner_->create_renderer(width, height);
        {
            std::lock_guard lock(mutex_);
            attempts_.push_back(begun);
            attempt_ends_.push_back(SteadyClock::now());
            failures_.push_back(created.failure);
            if (created.renderer) ++made_;
        }
        if (created.renderer) {
            created.renderer = std::make_unique<CountingRenderer>(std::move(created.renderer), converts, presents);
        }
        return created;
    }
    bool check_hdr_monitor() override { return inner_->check_hdr_monitor(); }

    std::vector<SteadyClock::time_point> attempts() {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    std::vector<SteadyClock::time_point> attempt_ends() {
        std::lock_guard lock(mutex_);
        return attempt_ends_;
    }
    std::vector<CreateFailure> failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    int made() {
        std::lock_guard lock(mutex_);
        return made_;
    }
    std::atomic<int> converts{0};
    std::atomic<int> presents{0};

private:
    std::unique_ptr<GraphicsPlatform> inner_;
    std::mutex mutex_;
    std::vector<SteadyClock::time_point> attempts_;
    std::vector<SteadyClock::time_point> attempt_ends_;
    std::vector<CreateFailure> failures_;
    int made_ = 0;
};

class Ui final : public RenderUiPort {
public:
    void render_finished() override { finished_at.store(SteadyClock::now().time_since_epoch().count()); }
    void screenshot_saved(bool) override {}
    std::atomic<SteadyClock::rep> finished_at{0};
};

HWND make_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"LumastrandRenderThreadTest";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"zeichnen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 360,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    return window;
}

// Keeps the window's thread answering messages (the swap chain may send some).
void pump_for(std::chrono::milliseconds span) {
    const auto end = SteadyClock::now() + span;
    while (SteadyClock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(5ms);
    }
}

// What the process holds. Windows answers through its own counters. Wine 10
// leaves GetProcessHandleCount and GetProcessMemoryInfo at zero; there the
// handles are counted as the open descriptors that Wine's server keeps for
// the prefix (Z:\proc\self is the server, which opens files for its clients:
// every kernel object a leaked device holds shows there), and the memory as
// the committed private pages of the address space (VirtualQuery).
struct ProcessFigures {
    std::uint64_t handles = 0;
    std::uint64_t bytes = 0;
    bool known() const { return handles != 0 && bytes != 0; }
};

std::uint64_t server_descriptors() {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"Z:\\proc\\self\\fd\\*", &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    std::uint64_t count = 0;
    do {
        if (data.cFileName[0] != L'.') ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

std::uint64_t committed_private_bytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        if (info.RegionSize == 0) break;
    }
    return total;
}

ProcessFigures process_figures() {
    ProcessFigures f;
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) f.handles = handles;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) f.bytes = counters.PagefileUsage;
    if (f.handles == 0) f.handles = server_descriptors();
    if (f.bytes == 0) f.bytes = committed_private_bytes();
    return f;
}

bool is_wine_frame_latency_stub(const CreateFailure& f) {
    return f == CreateFailure{CreateStep::FrameLatency, static_cast<Hresult>(E_NOTIMPL)};
}

TEST(RenderThreadGpuTest, RunsOnARealWindowWhileFramesArrive) {
    HWND window = make_window();
    ASSERT_NE(window, nullptr);
    auto graphics = std::make_shared<CountingGraphics>(win::make_graphics_platform(window));
    auto ui = std::make_shared<Ui>();
    auto state = std::make_shared<SharedState>(Settings{}, TimePoint{}, Event::create());
    RECT client{};
    GetClientRect(window, &client);
    state->publish_window_size(ClientRect{client.left, client.top, client.right, client.bottom}, 96);
    auto capture = std::make_shared<CaptureShared>(Event::create());
    capture->status().lock()->state = CaptureState{CaptureState::Kind::Running, {}};
    auto sound = std::make_shared<SoundShared>(1.0f, false);

    std::atomic<long> waits{0};
    RenderPlatform platform;
    platform.graphics = graphics;
    platform.ui = ui;
    platform.open_log = [] { return nullptr; };
    platform.wait = [&waits](std::span<Event* const> events, std::chrono::milliseconds timeout) {
        ++waits;
        return wait_any(events, timeout);
    };
    ThreadStart started = start_render_thread(std::move(platform), RenderStart{state, capture, sound, Language::German});
    ASSERT_TRUE(started.thread.has_value());

    std::atomic<bool> publishing{true};
    std::atomic<int> published{0};
    std::thread publisher([&] {
        while (publishing.load()) {
            CapturedFrame frame;
            frame.width = 1920;
            frame.height = 1080;
            frame.format = PixelFormat::Nv12;
            frame.pixels = capture->get_buffer();
            frame.pixels.resize(frame_size(frame.format, frame.width, frame.height), 0x60);
            frame.arrival = perf_counter();
            capture->publish(std::move(frame));
            ++published;
            std::this_thread::sleep_for(16ms);
        }
    });

    pump_for(1500ms); // the first attempts settle (shader compiler loaded, caches warm)
    const ProcessFigures before = process_figures();
    const std::size_t attempts_before = graphics->attempts().size();
    const long waits_before = waits.load();
    const auto t0 = SteadyClock::now();
    pump_for(4000ms);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    const std::size_t attempts = graphics->attempts().size() - attempts_before;
    const long loop_waits = waits.load() - waits_before;

    publishing.store(false);
    publisher.join();
    // The pool keeps up to three buffers; every frame's buffer came back
    // through it, whether the render thread took the frame or the next one
    // replaced it in the slot.
    EXPECT_GE(capture->pool_size(), 1u);
    EXPECT_LE(capture->pool_size(), CaptureShared::pool_limit);
    EXPECT_GE(capture->get_buffer().capacity(), frame_size(PixelFormat::Nv12, 1920, 1080));

    const auto quit_at = SteadyClock::now();
    state->quit();
    // The thread may be inside a creation attempt (compiling shaders); the
    // bound is that attempt plus the wait, which quit and the wake end at once.
    started.thread->join();
    const auto ended = SteadyClock::now();
    const double quit_ms = std::chrono::duration<double, std::milli>(ended - quit_at).count();
    EXPECT_NE(ui->finished_at.load(), 0);
    const ProcessFigures after = process_figures();

    std::printf("[ figures  ] %d frames published, %zu creation attempts in %.2f s, %ld waits, "
                "%d converts, %d presents, quit took %.1f ms, handles %llu -> %llu, bytes %llu -> %llu\n",
                published.load(), attempts, seconds, loop_waits, graphics->converts.load(), graphics->presents.load(),
                quit_ms, static_cast<unsigned long long>(before.handles), static_cast<unsigned long long>(after.handles),
                static_cast<unsigned long long>(before.bytes), static_cast<unsigned long long>(after.bytes));

    if (graphics->made() == 0) {
        // Wine 10: every attempt stops at SetMaximumFrameLatency.
        for (const CreateFailure& f : graphics->failures()) {
            EXPECT_TRUE(is_wine_frame_latency_stub(f))
                << "step " << static_cast<int>(f.step) << " " << hresult_text(f.hr);
        }
        // Retried after a pause of 500 ms (the attempt itself, which compiles
        // the shaders, comes on top): from the end of one attempt to the start
        // of the next lies the pause and at most the 100 ms wait of a pass.
        EXPECT_GE(attempts, 2u);
        const std::vector<SteadyClock::time_point> starts = graphics->attempts();
        const std::vector<SteadyClock::time_point> ends = graphics->attempt_ends();
        for (std::size_t i = attempts_before + 1; i < starts.size(); ++i) {
            EXPECT_GE(starts[i] - ends[i - 1], 490ms) << "attempt " << i;
            EXPECT_LE(starts[i] - ends[i - 1], 1500ms) << "attempt " << i << " (100 ms wait, loaded machine)";
        }
        // No spinning: the frames do not wake the loop while there is no
        // device; per attempt one wait of the pass and the pause's wait(s).
        EXPECT_LE(loop_waits, static_cast<long>(attempts) * 3 + 3);
        // Nothing made before the failing step outlives the attempt.
        ASSERT_TRUE(before.known() && after.known());
        EXPECT_LE(after.handles, before.handles + 8);
        EXPECT_LE(after.bytes, before.bytes + 16u * 1024 * 1024);
    } else {
        EXPECT_EQ(graphics->made(), 1);
        EXPECT_GT(graphics->converts.load(), published.load() / 4);
        EXPECT_GT(graphics->presents.load(), published.load() / 4);
    }
    // Within the bound: what an attempt in progress takes, then at once.
    const std::vector<SteadyClock::time_point> starts = graphics->attempts();
    const std::vector<SteadyClock::time_point> ends = graphics->attempt_ends();
    double longest_attempt_ms = 0.0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        longest_attempt_ms = std::max(longest_attempt_ms, std::chrono::duration<double, std::milli>(ends[i] - starts[i]).count());
    }
    EXPECT_LT(quit_ms, longest_attempt_ms + 250.0) << "longest attempt " << longest_attempt_ms << " ms";
    DestroyWindow(window);
}

// Creation attempt after attempt straight through the adapter: whatever each
// failed attempt made is released, so handles and memory stay flat.
TEST(RenderThreadGpuTest, RepeatedCreationLeaksNothing) {
    HWND window = make_window();
    ASSERT_NE(window, nullptr);
    auto graphics = win::make_graphics_platform(window);
    for (int i = 0; i < 5; ++i) graphics->create_renderer(640, 360); // warm
    pump_for(100ms);
    const ProcessFigures before = process_figures();
    constexpr int rounds = 40;
    int made = 0;
    for (int i = 0; i < rounds; ++i) {
        CreatedRenderer created = graphics->create_renderer(640, 360);
        if (created.renderer) {
            ++made;
        } else {
            EXPECT_TRUE(is_wine_frame_latency_stub(created.failure))
                << "step " << static_cast<int>(created.failure.step) << " " << hresult_text(created.failure.hr);
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    const ProcessFigures after = process_figures();
    std::printf("[ figures  ] %d of %d made, handles %llu -> %llu, bytes %llu -> %llu\n", made, rounds,
                static_cast<unsigned long long>(before.handles), static_cast<unsigned long long>(after.handles),
                static_cast<unsigned long long>(before.bytes), static_cast<unsigned long long>(after.bytes));
    ASSERT_TRUE(before.known() && after.known());
    EXPECT_LE(after.handles, before.handles + 4);
    // A leaked device with its shaders, samplers, Direct2D and DirectWrite
    // objects costs far more than 256 KiB a round.
    EXPECT_LE(after.bytes, before.bytes + static_cast<std::uint64_t>(rounds) * 256 * 1024);
    DestroyWindow(window);
}

} // namespace
} // namespace ls

#pragma once
// The render thread on the recording renderer, with a clock and a wait the
// test drives by hand: the loop runs one pass each time the test lets its wait
// end, and a wait that nothing ends moves the clock by its whole timeout. So
// timers, deadlines and pass counts are exact whatever the machine's load.

#include "audio/sound_shared.h"
#include "base/clock.h"
#include "base/event.h"
#include "base/thread.h"
#include "capture/capture_shared.h"
#include "render/render_loop.h"
#include "render/sim/recording_renderer.h"
#include "shot/sim/sim_shot.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ls::test {

using namespace std::chrono_literals;

struct WaitRequest {
    std::size_t events = 0; // 1: the creation pause (wake only); 2: frame + wake; 3: with the waitable
    std::chrono::milliseconds timeout{0};
    TimePoint at;
};

// The loop's wait, ended by the test one at a time.
class SteppedWait {
public:
    explicit SteppedWait(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

    // Render thread.
    std::optional<std::size_t> wait(std::span<Event* const> events, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (requests_.empty()) thread_name_ = current_thread_name();
        requests_.push_back({events.size(), timeout, clock_->now()});
        changed_.notify_all();
        changed_.wait(lock, [&] { return grants_ > 0; });
        --grants_;
        lock.unlock();
        // What is signalled now ends the wait; otherwise the whole timeout passes.
        std::optional<std::size_t> woke = wait_any(events, 0ms);
        if (!woke) clock_->advance(timeout);
        return woke;
    }
    void ended() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    // Test thread: lets the current wait end and the loop run until it waits
    // again. Returns that wait, or none once the loop has ended.
    std::optional<WaitRequest> step() {
        std::unique_lock lock(mutex_);
        const std::size_t seen = requests_.size();
        ++grants_;
        changed_.notify_all();
        EXPECT_TRUE(changed_.wait_for(lock, 20s, [&] { return requests_.size() > seen || ended_; }))
            << "the loop neither waited again nor ended";
        if (requests_.size() > seen) return requests_.back();
        return std::nullopt;
    }
    // Waits for the loop's first wait.
    std::optional<WaitRequest> first() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, 20s, [&] { return !requests_.empty() || ended_; }));
        if (requests_.empty()) return std::nullopt;
        return requests_.back();
    }
    std::vector<WaitRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The name of the thread that waited first.
    std::string thread_name() {
        std::lock_guard lock(mutex_);
        return thread_name_;
    }
    bool has_ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    // Lets the loop run freely (teardown).
    void release_all() {
        std::lock_guard lock(mutex_);
        grants_ = 1'000'000'000;
        changed_.notify_all();
    }

private:
    std::shared_ptr<ManualClock> clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WaitRequest> requests_;
    std::size_t grants_ = 0;
    bool ended_ = false;
    std::string thread_name_;
};

class RecordingUi final : public RenderUiPort {
public:
    explicit RecordingUi(std::shared_ptr<SteppedWait> wait) : wait_(std::move(wait)) {}
    void render_finished() override {
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        if (wait_) wait_->ended();
    }
    void screenshot_saved(bool saved) override {
        std::lock_guard lock(mutex_);
        screenshots_.push_back(saved);
        if (finished_ > 0) ++late_screenshots_;
    }
    // Results that came after render_finished.
    std::size_t late_screenshots() {
        std::lock_guard lock(mutex_);
        return late_screenshots_;
    }
    std::size_t finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    std::vector<bool> screenshots() {
        std::lock_guard lock(mutex_);
        return screenshots_;
    }

private:
    std::shared_ptr<SteppedWait> wait_;
    std::mutex mutex_;
    std::size_t finished_ = 0;
    std::vector<bool> screenshots_;
    std::size_t late_screenshots_ = 0;
};

// The statistics log in memory.
class MemoryLog {
public:
    class Sink final : public LogSink {
    public:
        explicit Sink(std::shared_ptr<MemoryLog> log) : log_(std::move(log)) {}
        bool write(std::string_view bytes) override {
            std::lock_guard lock(log_->mutex_);
            log_->lines_.emplace_back(bytes);
            return true;
        }

    private:
        std::shared_ptr<MemoryLog> log_;
    };
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct FrameSpec {
    std::uint32_t width = 64;
    std::uint32_t height = 36;
    PixelFormat format = PixelFormat::Nv12;
    ColorInfo color;
};

class LoopHarness {
public:
    explicit LoopHarness(sim::RecordingOptions options = {})
        : graphics(std::make_shared<sim::RecordingGraphics>(std::move(options))) {
        Settings settings;
        settings.info = false;
        state = std::make_shared<SharedState>(settings, clock->now(), Event::create());
        state->publish_window_size(ClientRect{0, 0, 1280, 720}, 96);
        state->wake_event().wait(0ms); // the publication's signal is not part of the test
        capture->status().lock()->state = CaptureState{CaptureState::Kind::Running, {}};
    }
    ~LoopHarness() { stop(); }
    LoopHarness(const LoopHarness&) = delete;
    LoopHarness& operator=(const LoopHarness&) = delete;

    // Starts the thread and returns the loop's first wait.
    std::optional<WaitRequest> start() {
        RenderPlatform platform;
        platform.graphics = graphics;
        platform.shot = shot;
        platform.ui = ui;
        platform.clock = [c = clock] { return c->now(); };
        platform.counter = [c = clock] { return c->counter(); };
        platform.counter_frequency = ManualClock::frequency;
        platform.wait = [w = wait](std::span<Event* const> events, std::chrono::milliseconds timeout) {
            return w->wait(events, timeout);
        };
        platform.open_log = [l = log]() -> std::unique_ptr<LogSink> { return std::make_unique<MemoryLog::Sink>(l); };
        RenderStart start{state, capture, sound, Language::German};
        ThreadStart started = start_render_thread(std::move(platform), std::move(start));
        EXPECT_TRUE(started.thread.has_value());
        thread = std::move(started.thread);
        return wait->first();
    }

    std::optional<WaitRequest> step() { return wait->step(); }
    // Steps until the clock has moved by at least d; returns the passes run.
    std::size_t run_for(Duration d) {
        const TimePoint end = clock->now() + d;
        std::size_t passes = 0;
        while (clock->now() < end && step()) ++passes;
        return passes;
    }

    // Publishes a frame stamped with the counter now; its first byte names it.
    std::int64_t publish(const FrameSpec& spec = {}) {
        CapturedFrame frame;
        frame.width = spec.width;
        frame.height = spec.height;
        frame.format = spec.format;
        frame.color = spec.color;
        frame.pixels = capture->get_buffer();
        frame.pixels.assign(frame_size(spec.format, spec.width, spec.height), 0x10);
        frame.arrival = clock->counter() + static_cast<std::int64_t>(++published_);
        const std::int64_t arrival = frame.arrival;
        capture->publish(std::move(frame));
        return arrival;
    }

    void stop() {
        if (!thread) return;
        state->quit();
        wait->release_all();
        thread->join();
        thread.reset();
    }

    std::vector<sim::RenderCall> calls_of(sim::RenderOp op) {
        std::vector<sim::RenderCall> out;
        for (sim::RenderCall& c : graphics->calls())
            if (c.op == op) out.push_back(std::move(c));
        return out;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(TimePoint{} + std::chrono::hours(1));
    std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
    std::shared_ptr<SteppedWait> wait = std::make_shared<SteppedWait>(clock);
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>(wait);
    std::shared_ptr<sim::RecordingGraphics> graphics;
    // Null leaves the loop without a screenshot platform.
    std::shared_ptr<sim::SimShotPlatform> shot = std::make_shared<sim::SimShotPlatform>();
    std::shared_ptr<SharedState> state;
    std::shared_ptr<CaptureShared> capture = std::make_shared<CaptureShared>(Event::create());
    std::shared_ptr<SoundShared> sound = std::make_shared<SoundShared>(1.0f, false);
    std::optional<Thread> thread;

private:
    std::uint64_t published_ = 0;
};

} // namespace ls::test

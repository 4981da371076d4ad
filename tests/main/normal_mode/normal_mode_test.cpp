// The normal-mode start-up on the simulators: the steps in their order, the
// close through the message loop, and a failed worker start that stops and
// joins every worker already running (no hang, no record left held).

#include "main/normal_mode.h"

#include "audio/sim/sim_sound.h"
#include "capture/sim/sim_video.h"
#include "render/sim/recording_renderer.h"
#include "window/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;

// The render thread's messages to the UI thread.
class UiMessages final : public RenderUiPort {
public:
    // Runs on the render thread. The flag is set under the mutex before the notify and is never
    // cleared, so a wait that begins after this call still returns at once.
    void render_finished() override {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    void screenshot_saved(bool) override {}
    // Gives up after 20 seconds and returns false, so a render thread that never reports makes the
    // test fail instead of hanging it. The predicate also covers spurious wake-ups.
    bool wait_finished() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [this] { return finished_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
};

// Stands in for the real platform: each call that matters for the order adds a word to steps, and
// the worker platforms are built from simulators. The tests compare steps as a whole, so a
// missing, extra or swapped call shows up.
class SimNormalMode final : public NormalModePlatform {
public:
    SimNormalMode() : desktop(std::vector<SimMonitor>{SimMonitor{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 96,
                                                                 "\\\\.\\DISPLAY1", 60, true}}) {}

    // The step is logged before the error check, so a refused window still leaves "window" in the
    // list. The returned pointer refers to a member of this object, which must therefore outlive
    // the run.
    Desktop* create_window(bool, std::uint32_t& error) override {
        steps.push_back("window");
        if (window_error != 0) {
            error = window_error;
            return nullptr;
        }
        return &desktop;
    }
    // A null pointer is the detach. The failure tests check that handlers is null again at the
    // end, so that no pointer to a dead MainWindow stays behind.
    void attach(MainWindow* h) override {
        steps.push_back(h != nullptr ? "attach" : "detach");
        handlers = h;
    }
    // The simulator is created per call and kept only in the returned value, so its lifetime
    // follows whoever holds the platform.
    CapturePlatform capture_platform() override {
        CapturePlatform platform;
        platform.video = std::make_shared<sim::SimVideoPlatform>();
        return platform;
    }
    SoundPlatform sound_platform() override {
        SoundPlatform platform;
        platform.system = std::make_shared<sim::SimSoundSystem>();
        return platform;
    }
    RenderPlatform render_platform() override {
        RenderPlatform platform;
        platform.graphics = std::make_shared<sim::RecordingGraphics>();
        // The same object that run_message_loop waits on; sharing it joins the render thread to
        // the simulated UI thread.
        platform.ui = ui;
        return platform;
    }
    void open_context_menu(WindowContext&, Desktop&, const std::function<void()>&) override { steps.push_back("menu"); }
    // Visibility is part of the logged word, which lets the expected lists prove that the window
    // is shown before the timer starts.
    void start_timer() override { steps.push_back(desktop.visible ? "timer (shown)" : "timer (hidden)"); }
    // The user closes the window at once; the render thread's last message
    // destroys it, and WM_DESTROY posts the quit.
    void run_message_loop() override {
        // The calls below follow one another strictly: the close starts the shutdown, the render
        // thread has to report its end before on_render_finished runs, and only then may the
        // window be gone and on_destroy post the quit.
        steps.push_back("loop");
        ASSERT_NE(handlers, nullptr);
        handlers->on_close();
        // A failed ASSERT leaves only this function, not the test, so run_normal_mode still goes
        // on to its own clean-up.
        ASSERT_TRUE(ui->wait_finished()) << "the render thread did not finish after the close";
        handlers->on_render_finished();
        ASSERT_TRUE(desktop.destroyed);
        handlers->on_destroy();
        EXPECT_TRUE(desktop.quit_posted);
    }

    SimDesktop desktop;
    std::shared_ptr<UiMessages> ui = std::make_shared<UiMessages>();
    MainWindow* handlers = nullptr;
    // Zero lets create_window succeed; any other value is handed back as its error.
    std::uint32_t window_error = 0;
    std::vector<std::string> steps;
};

enum class Fail { None, Capture, Sound, Render };

// The real starts, logged, with one of them refused; every record a started
// worker holds is watched so that its end can be seen.
struct Watched {
    // Weak pointers do not prolong a record's life, so expired() turns true only when the last
    // owner has let go. One that was never assigned also counts as expired, which is the state of
    // a worker that was refused.
    std::weak_ptr<CaptureShared> capture;
    std::weak_ptr<SoundShared> sound;
    std::weak_ptr<SharedState> render;
};

// The lambdas hold platform and watched by reference, so both must outlive the returned starts.
// The parameter fail is copied because it ends with this call.
WorkerStarts logged_starts(SimNormalMode& platform, Watched& watched, Fail fail) {
    constexpr std::uint32_t refused = 1455; // ERROR_COMMITMENT_LIMIT
    WorkerStarts starts;
    starts.capture = [&, fail](CapturePlatform p, CaptureStart s) {
        // Logged before the refusal, so the step that fails is the last start in the list.
        platform.steps.push_back(platform.desktop.visible ? "aufnahme (shown)" : "aufnahme");
        if (fail == Fail::Capture) return ThreadStart{std::nullopt, refused};
        // The record has to be noted before the next line moves s away.
        watched.capture = s.shared;
        return start_capture_thread(std::move(p), std::move(s));
    };
    starts.sound = [&, fail](SoundPlatform p, SoundStart s) {
        platform.steps.push_back(platform.desktop.visible ? "ton (shown)" : "ton");
        if (fail == Fail::Sound) return ThreadStart{std::nullopt, refused};
        watched.sound = s.shared;
        return start_sound_thread(std::move(p), std::move(s));
    };
    starts.render = [&, fail](RenderPlatform p, RenderStart s) {
        platform.steps.push_back(platform.desktop.visible ? "zeichnen (shown)" : "zeichnen");
        if (fail == Fail::Render) return ThreadStart{std::nullopt, refused};
        watched.render = s.state;
        return start_render_thread(std::move(p), std::move(s));
    };
    return starts;
}

TEST(NormalMode, StartsInOrderAndEndsWithEveryWorkerJoined) {
    SimNormalMode platform;
    Watched watched;
    NormalModeStart start;
    start.starts = logged_starts(platform, watched, Fail::None);
    const NormalModeEnd end = run_normal_mode(platform, std::move(start));
    EXPECT_FALSE(end.failure);
    // Capture and sound carry no "(shown)", so both start while the window is still hidden; the
    // timer and the render thread follow once it is visible.
    const std::vector<std::string> order{"window", "attach", "aufnahme", "ton", "timer (shown)", "zeichnen (shown)",
                                         "loop", "detach"};
    EXPECT_EQ(platform.steps, order);
    EXPECT_TRUE(watched.capture.expired());
    EXPECT_TRUE(watched.sound.expired());
    EXPECT_TRUE(watched.render.expired());
}

// The expected steps include the refused start itself, then "detach" with no "loop" between them.
struct FailureCase {
    Fail fail;
    StartupFailure step;
    std::vector<std::string> steps;
};

class NormalModeFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NormalModeFailure, StopsAndJoinsWhatHadStarted) {
    const FailureCase& c = GetParam();
    SimNormalMode platform;
    Watched watched;
    NormalModeStart start;
    start.starts = logged_starts(platform, watched, c.fail);
    const NormalModeEnd end = run_normal_mode(platform, std::move(start));
    // Must be fatal, since the next line dereferences the optional.
    ASSERT_TRUE(end.failure);
    EXPECT_EQ(*end.failure, c.step);
    EXPECT_EQ(end.system_error, 1455u);
    EXPECT_EQ(platform.steps, c.steps);
    // Returned at all: nothing waited on a worker that was never told to stop.
    EXPECT_TRUE(watched.capture.expired());
    EXPECT_TRUE(watched.sound.expired());
    EXPECT_TRUE(watched.render.expired());
    // No message loop ran here, so the start-up code itself has to destroy the window.
    EXPECT_TRUE(platform.desktop.destroyed);
    EXPECT_EQ(platform.handlers, nullptr);
}

// With Render refused, for example, capture and sound are already running and the window is
// visible, so this case has the most to undo.
INSTANTIATE_TEST_SUITE_P(
    Steps, NormalModeFailure,
    ::testing::Values(FailureCase{Fail::Capture, StartupFailure::CaptureThread, {"window", "attach", "aufnahme", "detach"}},
                      FailureCase{Fail::Sound, StartupFailure::SoundThread, {"window", "attach", "aufnahme", "ton", "detach"}},
                      FailureCase{Fail::Render,
                                  StartupFailure::RenderThread,
                                  {"window", "attach", "aufnahme", "ton", "timer (shown)", "zeichnen (shown)", "detach"}}));

TEST(NormalMode, AWindowThatCannotBeMadeStopsBeforeAnyWorker) {
    SimNormalMode platform;
    platform.window_error = 1406; // ERROR_CANNOT_FIND_WND_CLASS
    Watched watched;
    NormalModeStart start;
    start.starts = logged_starts(platform, watched, Fail::None);
    const NormalModeEnd end = run_normal_mode(platform, std::move(start));
    ASSERT_TRUE(end.failure);
    EXPECT_EQ(*end.failure, StartupFailure::Window);
    EXPECT_EQ(end.system_error, 1406u);
    // Neither "attach" nor "detach" appears: without a window there is nothing to bind handlers to
    // or release.
    EXPECT_EQ(platform.steps, std::vector<std::string>{"window"});
}

} // namespace
} // namespace ls

// The render thread on Windows: its name and its COM apartment, with real
// Win32 events in the wait.

#include "base/win/win32.h"
#include "render/render_loop.h"
#include "render/sim/recording_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace ls {
namespace {

// Stands in for the user interface and records only that the loop reported its end. The flag is
// atomic, so it may be set on one thread and read on another.
class NullUi final : public RenderUiPort {
public:
    void render_finished() override { finished.store(true); }
    void screenshot_saved(bool) override {}
    std::atomic<bool> finished{false};
};

TEST(RenderThreadWinTest, NamedAndInTheMultithreadedApartment) {
    auto state = std::make_shared<SharedState>(Settings{}, TimePoint{}, Event::create());
    auto capture = std::make_shared<CaptureShared>(Event::create());
    auto sound = std::make_shared<SoundShared>(1.0f, false);
    auto ui = std::make_shared<NullUi>();
    std::string name;
    APTTYPE type = APTTYPE_CURRENT;
    // Starts as a failure, so a wait hook that never runs cannot pass the check for S_OK.
    HRESULT apartment = E_FAIL;
    RenderPlatform platform;
    platform.graphics = std::make_shared<sim::RecordingGraphics>();
    platform.ui = ui;
    platform.open_log = [] { return nullptr; };
    // Runs inside the render loop, where the current thread and its apartment are the ones under
    // test. The first call takes the readings and then asks for quit; without that the join below
    // would not return.
    platform.wait = [&](std::span<Event* const> events, std::chrono::milliseconds timeout) {
        if (name.empty()) {
            name = current_thread_name();
            APTTYPEQUALIFIER qualifier{};
            apartment = CoGetApartmentType(&type, &qualifier);
            state->quit();
        }
        return wait_any(events, timeout);
    };
    ThreadStart started = start_render_thread(std::move(platform), RenderStart{state, capture, sound, Language::English});
    ASSERT_TRUE(started.thread.has_value());
    // The hook writes plain locals by reference, so they may be read only after the join.
    started.thread->join();
    EXPECT_EQ(name, "zeichnen");
    EXPECT_EQ(apartment, S_OK);
    EXPECT_EQ(type, APTTYPE_MTA);
    EXPECT_TRUE(ui->finished.load());
}

} // namespace
} // namespace ls

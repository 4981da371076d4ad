/*
 * Routes the simulated desktop's size, move and client-area events back into the window under
 * test, as Windows would with messages, and gives the window hooks for time, saving and the menu
 * that tests can steer and inspect.
 */
#pragma once
// A main window on the simulated desktop: the window procedure wired to the
// simulator's messages, the shared records, and a clock moved by hand.

#include "base/event.h"
#include "capture/capture_shared.h"
#include "render/shared_state.h"
#include "window/main_window.h"
#include "window/sim/sim_desktop.h"
#include "window/window_context.h"

#include <chrono>
#include <memory>
#include <vector>

namespace ls::testing {

using namespace std::chrono_literals;

// One 1920 × 1080 monitor at (0, 0) with a 40 pixel task bar, at the given DPI.
inline SimMonitor full_hd(std::uint32_t dpi = 96, std::int32_t left = 0) {
    // The display number follows from the position: left = 1920 gives DISPLAY2.
    return SimMonitor{Rect{left, 0, left + 1920, 1080}, Rect{left, 0, left + 1920, 1040}, dpi,
                      "\\\\.\\DISPLAY" + std::to_string(left / 1920 + 1), 60, true};
}

class WindowHarness : public SimWindowEvents {
public:
    explicit WindowHarness(Settings settings = {}, std::vector<SimMonitor> monitors = {full_hd()})
        : desktop(std::move(monitors)),
          context(settings, true, start),
          window(context, desktop, WindowHooks{[this] { return clock; }, [this](const Settings& s) { return save(s); },
                                               [this] { ++menus; }}) {
        context.shared = std::make_shared<SharedState>(settings, start + 7s, Event::create());
        context.capture_shared = std::make_shared<CaptureShared>(Event::create());
        context.sound_shared = std::make_shared<SoundShared>(settings);
        // Connected last, so no desktop event reaches the window before the shared records exist.
        desktop.events = this;
    }

    bool calc_client(Rect& proposed) override { return window.on_nc_calc_size(proposed); }
    void moved() override { window.on_move(); }
    void sized(SizeKind kind) override { window.on_size(kind); }

    bool save(const Settings& s) {
        // Logged among the desktop calls so tests can check its order against them. Failed saves
        // are recorded too.
        desktop.calls.push_back("save");
        saved.push_back(s);
        return save_works;
    }

    void advance(Duration by) { clock += by; }
    bool fullscreen() { return context.shared->state().lock()->fullscreen; }
    // Does not block, and a true result uses up the signal, so a second call reports only a new
    // wake.
    bool woken() { return context.shared->wake_event().wait(std::chrono::milliseconds(0)); }
    void show_device(std::optional<CaptureDevice> device) { context.capture_shared->status().lock()->device = std::move(device); }

    // Members are initialised in this order: context needs start, and window needs both desktop
    // and context.
    const TimePoint start = TimePoint{} + std::chrono::hours(1);
    TimePoint clock = start;
    SimDesktop desktop;
    WindowContext context;
    MainWindow window;
    std::vector<Settings> saved;
    bool save_works = true;
    int menus = 0;
};

} // namespace ls::testing

#pragma once
// The normal-mode start-up and shutdown in their order, over the ports: the
// settings, the two events and the shared records, the window, the placement,
// the refresh rate, the fixed-format map, the capture and sound threads, the
// first size, always on top, showing, full screen, the timer, the render
// thread, the message loop; then the render thread joined and the workers
// stopped and joined. A failed step stops everything started before it.
//
// UI thread only. Failures are values: the step and its system error.

#include "audio/sound_thread.h"
#include "capture/capture_thread.h"
#include "main/startup.h"
#include "render/render_loop.h"
#include "window/desktop.h"
#include "window/main_window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace ls {

// What the start-up needs of the window system and the worker platforms.
class NormalModePlatform {
public:
    virtual ~NormalModePlatform() = default;
    // Registers the window class and creates the main window, hidden, with the
    // dark title bar when asked. The desktop port on it (owned by the
    // platform), or null with the system error in error.
    virtual Desktop* create_window(bool dark, std::uint32_t& error) = 0;
    // Hands the window procedure its handlers; null gives every message to the
    // default handling again.
    virtual void attach(MainWindow* handlers) = 0;
    // The platforms of the three workers, each asked for just before its start.
    virtual CapturePlatform capture_platform() = 0;
    virtual SoundPlatform sound_platform() = 0;
    virtual RenderPlatform render_platform() = 0;
    // The context menu at the cursor, shown modally; its command is carried
    // out before it returns (housekeeping: the tick to run after a command
    // that changed what the window shows).
    virtual void open_context_menu(WindowContext& context, Desktop& desktop, const std::function<void()>& housekeeping) = 0;
    // The 250 ms housekeeping timer; a refusal is dropped.
    virtual void start_timer() = 0;
    // Until the window's quit message.
    virtual void run_message_loop() = 0;
};

// How the workers are started (the tests put their own in between).
struct WorkerStarts {
    std::function<ThreadStart(CapturePlatform, CaptureStart)> capture = start_capture_thread;
    std::function<ThreadStart(SoundPlatform, SoundStart)> sound = start_sound_thread;
    std::function<ThreadStart(RenderPlatform, RenderStart)> render = start_render_thread;
};

struct NormalModeStart {
    std::optional<std::filesystem::path> settings_path; // none: defaults, nothing saved
    bool dark = true;
    Language language = Language::English;
    WorkerStarts starts;
};

// A normal end (no failure) or the failed step with its system error; by then
// no worker runs and the window is gone.
struct NormalModeEnd {
    std::optional<StartupFailure> failure;
    std::uint32_t system_error = 0;
};

NormalModeEnd run_normal_mode(NormalModePlatform& platform, NormalModeStart start);

} // namespace ls

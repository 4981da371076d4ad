/*
 * Brings up the main window and its three worker threads, runs the message loop, and takes
 * everything down again. Settings, events and shared records come first, since the window's
 * context and the threads are built on them. Each thread start receives shared pointers to the
 * records it needs, and capture and sound also get the receiving end of a command channel whose
 * sender stays in the window context. Until start-up is complete, a failed step returns early and
 * a guard object undoes the earlier ones; after that, the end of the function does the shutdown
 * itself.
 */
#include "main/normal_mode.h"

#include "base/event.h"
#include "settings/settings_file.h"
#include "window/window_context.h"
#include "window/window_modes.h"

#include <memory>
#include <utility>

namespace ls {
namespace {

// Whatever start-up leaves behind on a failed step: the workers are stopped
// and joined, the window loses its handlers and goes.
struct StartupCleanup {
    NormalModePlatform& platform;
    // Both pointers stay null until the thing they refer to exists, so the destructor undoes just
    // what was reached. Neither is owned here.
    Desktop* desktop = nullptr;
    WindowContext* context = nullptr;
    bool done = false;
    ~StartupCleanup() {
        if (done) return;
        // The workers stop first, while the window still exists. The handlers are then detached
        // before the window is destroyed, so its last messages no longer reach them.
        if (context != nullptr) context->stop_workers();
        if (desktop != nullptr) {
            platform.attach(nullptr);
            desktop->destroy_window();
        }
    }
};

NormalModeEnd failed(StartupFailure step, std::uint32_t error) { return NormalModeEnd{step, error}; }

} // namespace

NormalModeEnd run_normal_mode(NormalModePlatform& platform, NormalModeStart start) {
    // A missing or invalid settings file gives the defaults.
    const Settings settings = load_settings(start.settings_path);

    // Both events are made before the window, so a failure here can return without any cleanup;
    // the unique pointers release what was created.
    std::unique_ptr<Event> wake_event = Event::create();
    if (!wake_event) return failed(StartupFailure::Event, last_event_error());
    std::unique_ptr<Event> frame_event = Event::create();
    if (!frame_event) return failed(StartupFailure::Event, last_event_error());

    const TimePoint started_at = now();
    auto shared = std::make_shared<SharedState>(settings, hint_until(started_at, settings.hint_shown), std::move(wake_event));
    auto capture_shared = std::make_shared<CaptureShared>(std::move(frame_event));
    auto sound_shared = std::make_shared<SoundShared>(settings);

    std::uint32_t window_error = 0;
    Desktop* const desktop = platform.create_window(start.dark, window_error);
    if (desktop == nullptr) return failed(StartupFailure::Window, window_error);
    // Declared before the cleanup, so that both still exist while the cleanup
    // stops the workers and detaches the handlers.
    std::unique_ptr<WindowContext> context;
    // Empty at first because the handlers need the context and the hooks, which are built further
    // down, yet they have to outlive the cleanup.
    std::optional<MainWindow> handlers;
    StartupCleanup cleanup{platform};
    cleanup.desktop = desktop;
    desktop->reload_icons(effective_dpi(desktop->window_dpi()));

    auto fixed_formats = fixed_format_map(settings);

    // The context gets its own copy with the hint count already advanced. The code below goes on
    // reading the settings as loaded, which keeps the workers' start values independent of changes
    // made in the window.
    Settings live = settings;
    live.hint_shown = next_hint_shown(settings.hint_shown);
    context = std::make_unique<WindowContext>(std::move(live), start.dark, started_at);
    context->shared = shared;
    context->capture_shared = capture_shared;
    context->sound_shared = sound_shared;
    cleanup.context = context.get();
    WindowHooks hooks;
    // Without a settings path nothing is written and the save counts as successful. The path is
    // copied into the hook, so it does not depend on start.
    hooks.save = [path = start.settings_path](const Settings& s) { return !path || save_settings(path, s); };
    // The references captured here point to locals of run_normal_mode, which stay alive until
    // after the message loop and the final detach.
    hooks.open_context_menu = [&platform, &context, desktop, &handlers] {
        platform.open_context_menu(*context, *desktop, [&handlers] {
            if (handlers) handlers->on_timer();
        });
    };
    handlers.emplace(*context, *desktop, std::move(hooks));
    // Attached once the handlers are built and before the placement, so messages caused by moving
    // the window already reach them.
    platform.attach(&*handlers);

    apply_start_placement(*context, *desktop);

    // Measured once and used twice: published in the shared record and handed to the capture
    // thread at its start.
    const double refresh_hz = measure_refresh_rate(*desktop);
    shared->set_refresh_rate(refresh_hz);

    *capture_shared->fixed_formats().lock() = std::move(fixed_formats);
    {
        auto [sender, receiver] = make_channel<CaptureCommand>();
        CaptureStart capture_start{capture_shared, std::move(receiver), settings.device, refresh_hz,
                                   route_mode(settings.direct)};
        ThreadStart started = start.starts.capture(platform.capture_platform(), std::move(capture_start));
        // Returning here destroys the cleanup object, which stops the workers, detaches the
        // handlers and destroys the window.
        if (!started.thread) return failed(StartupFailure::CaptureThread, started.error);
        // The sender and the thread are stored together once the thread runs, so the context has
        // no capture link if the start failed.
        context->capture_link.emplace(std::move(sender), std::move(*started.thread));
    }
    {
        auto [sender, receiver] = make_channel<SoundRequest>();
        SoundStart sound_start{sound_shared, std::move(receiver), std::string{}, settings.audio_source,
                               settings.audio_output};
        ThreadStart started = start.starts.sound(platform.sound_platform(), std::move(sound_start));
        if (!started.thread) return failed(StartupFailure::SoundThread, started.error);
        context->sound_link.emplace(std::move(sender), std::move(*started.thread));
    }

    publish_window_size(*context, *desktop);
    if (settings.topmost) {
        // The two flags make the call ignore position and size, so the empty rectangle does not
        // move or shrink the window.
        desktop->set_window_pos(ZOrder::TopMost, Rect{}, swp::NoMove | swp::NoSize);
    }
    desktop->show(settings.maximized ? ShowCommand::ShowMaximized : ShowCommand::Show);
    // Full screen is entered after the window is shown, so a saved maximised state is applied
    // first and full screen goes on top of it.
    if (settings.fullscreen) {
        switch_fullscreen(*context, *desktop, true, now());
    }
    platform.start_timer();

    // Started last of the three and kept here, not in the context, because it is joined separately
    // after the message loop. No later step can report a failure, so the cleanup does not need to
    // know about it.
    std::optional<Thread> render_thread;
    {
        RenderStart render_start{shared, capture_shared, sound_shared, start.language};
        ThreadStart started = start.starts.render(platform.render_platform(), std::move(render_start));
        if (!started.thread) return failed(StartupFailure::RenderThread, started.error);
        render_thread = std::move(started.thread);
    }
    // From here on the cleanup does nothing and the lines after the message loop carry out the
    // shutdown.
    cleanup.done = true;

    platform.run_message_loop();

    // The window is gone; the render thread has posted its last message.
    render_thread->join();
    shared.reset();
    capture_shared.reset();
    sound_shared.reset();
    context->stop_workers();
    // The platform holds a plain pointer to the handlers, so it is cleared before they are
    // destroyed on return.
    platform.attach(nullptr);
    return NormalModeEnd{};
}

} // namespace ls

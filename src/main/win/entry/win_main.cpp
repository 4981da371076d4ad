// Process entry of lumastrand.exe: the common start-up, then the console modes
// or the normal windowed mode.
#include "base/win/win32.h"
#include "audio/sound_thread.h"
#include "audio/win/wasapi_sound.h"
#include "base/event.h"
#include "capture/capture_thread.h"
#include "capture/library_loader.h"
#include "capture/magewell_library.h"
#include "capture/win/mf_platform.h"
#include "diag/console_modes.h"
#include "dialog/win/card_name_dialog.h"
#include "main/win/console_output.h"
#include "main/startup.h"
#include "main/win/startup_win.h"
#include "render/render_loop.h"
#include "render/win/win_renderer.h"
#include "settings/settings_file.h"
#include "texts/texts.h"
#include "window/main_window.h"
#include "window/win/main_window_win.h"
#include "window/win/menu_win.h"
#include "window/win/render_messages.h"
#include "window/win/win_desktop.h"
#include "window/window_context.h"
#include "window/window_modes.h"

#include <memory>
#include <optional>
#include <string>

namespace ls {
namespace {

// The stop message on standard error; exit code 1. Nothing has been saved.
int stop_program(StartupFailure step, std::uint32_t system_error) {
    const std::string message = startup_failure_message(step, system_error);
    const HANDLE error_output = GetStdHandle(STD_ERROR_HANDLE);
    if (error_output != nullptr && error_output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        static_cast<void>(WriteFile(error_output, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
    }
    return 1;
}

// Whatever start-up leaves behind on a failed step: the workers are stopped
// and joined, the window loses its handlers and goes.
struct StartupCleanup {
    HWND window = nullptr;
    WindowContext* context = nullptr;
    bool done = false;
    ~StartupCleanup() {
        if (done) return;
        if (context != nullptr) context->stop_workers();
        if (window != nullptr) {
            win::attach_main_window(window, nullptr);
            DestroyWindow(window);
        }
    }
};

int run_normal_mode(const StartupDecision& decision) {
    win::prepare_normal_mode();

    // A missing or invalid settings file gives the defaults.
    const std::optional<std::filesystem::path> settings_path = settings_file_path();
    const Settings settings = load_settings(settings_path);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // A refusal shows up as the window creation failure.
    static_cast<void>(win::register_main_window_class(instance));

    std::unique_ptr<Event> wake_event = Event::create();
    if (!wake_event) return stop_program(StartupFailure::Event, last_event_error());
    std::unique_ptr<Event> frame_event = Event::create();
    if (!frame_event) return stop_program(StartupFailure::Event, last_event_error());

    const TimePoint start = now();
    auto shared = std::make_shared<SharedState>(settings, hint_until(start, settings.hint_shown), std::move(wake_event));
    auto capture_shared = std::make_shared<CaptureShared>(std::move(frame_event));
    auto sound_shared = std::make_shared<SoundShared>(settings);

    const HWND window = win::create_main_window(instance);
    if (window == nullptr) return stop_program(StartupFailure::Window, GetLastError());
    StartupCleanup cleanup;
    cleanup.window = window;
    win::set_dark_title_bar(window, decision.dark);
    win::WinDesktop desktop(window);
    desktop.reload_icons(effective_dpi(desktop.window_dpi()));

    auto fixed_formats = fixed_format_map(settings);

    Settings live = settings;
    live.hint_shown = next_hint_shown(settings.hint_shown);
    auto context = std::make_unique<WindowContext>(std::move(live), decision.dark, start);
    context->shared = shared;
    context->capture_shared = capture_shared;
    context->sound_shared = sound_shared;
    context->window = window;
    cleanup.context = context.get();
    WindowHooks hooks;
    hooks.save = [settings_path](const Settings& s) { return !settings_path || save_settings(settings_path, s); };
    // The menu enumerates on the UI thread with adapters of its own.
    win::MenuSources menu_sources;
    menu_sources.devices = [] { return win::MfVideoPlatform{}.list_devices(); };
    menu_sources.inputs = [] { return win::WasapiSoundSystem{}.list_endpoints(SoundDirection::Capture); };
    menu_sources.outputs = [] { return win::WasapiSoundSystem{}.list_endpoints(SoundDirection::Output); };
    MainWindow* handlers_ref = nullptr;
    MenuServices menu_services;
    menu_services.ask_card_name = [window, dark = decision.dark](const std::string& windows_name,
                                                                 const std::string& own_name) {
        return win::ask_card_name(window, windows_name, own_name, dark);
    };
    menu_services.open_folder = [window](const std::string& folder) { win::open_folder(window, folder); };
    menu_services.housekeeping = [&handlers_ref] {
        if (handlers_ref != nullptr) handlers_ref->on_timer();
    };
    hooks.open_context_menu = [window, &context, &desktop, &menu_sources, &menu_services] {
        win::open_context_menu(window, *context, desktop, menu_sources, menu_services);
    };
    MainWindow handlers(*context, desktop, std::move(hooks));
    handlers_ref = &handlers;
    win::attach_main_window(window, &handlers);

    apply_start_placement(*context, desktop);

    const double refresh_hz = measure_refresh_rate(desktop);
    shared->set_refresh_rate(refresh_hz);

    *capture_shared->fixed_formats().lock() = std::move(fixed_formats);
    {
        auto [sender, receiver] = make_channel<CaptureCommand>();
        CapturePlatform platform;
        platform.video = std::make_shared<win::MfVideoPlatform>();
        platform.library = std::make_shared<MagewellLibrary>(make_system_library_loader());
        CaptureStart capture_start{capture_shared, std::move(receiver), settings.device, refresh_hz,
                                   route_mode(settings.direct)};
        ThreadStart started = start_capture_thread(std::move(platform), std::move(capture_start));
        if (!started.thread) return stop_program(StartupFailure::CaptureThread, started.error);
        context->capture_link.emplace(std::move(sender), std::move(*started.thread));
    }
    {
        auto [sender, receiver] = make_channel<SoundRequest>();
        SoundPlatform platform;
        platform.system = std::make_shared<win::WasapiSoundSystem>();
        SoundStart sound_start{sound_shared, std::move(receiver), std::string{}, settings.audio_source,
                               settings.audio_output};
        ThreadStart started = start_sound_thread(std::move(platform), std::move(sound_start));
        if (!started.thread) return stop_program(StartupFailure::SoundThread, started.error);
        context->sound_link.emplace(std::move(sender), std::move(*started.thread));
    }

    publish_window_size(*context, desktop);
    if (settings.topmost) {
        desktop.set_window_pos(ZOrder::TopMost, Rect{}, swp::NoMove | swp::NoSize);
    }
    desktop.show(settings.maximized ? ShowCommand::ShowMaximized : ShowCommand::Show);
    if (settings.fullscreen) {
        switch_fullscreen(*context, desktop, true, now());
    }
    static_cast<void>(win::start_housekeeping_timer(window));

    std::optional<Thread> render_thread;
    {
        RenderPlatform platform;
        platform.graphics = win::make_graphics_platform(window);
        platform.ui = win::make_render_messages(window);
        RenderStart render_start{shared, capture_shared, sound_shared, decision.language};
        ThreadStart started = start_render_thread(std::move(platform), std::move(render_start));
        if (!started.thread) return stop_program(StartupFailure::RenderThread, started.error);
        render_thread = std::move(started.thread);
    }
    cleanup.done = true;

    win::run_message_loop();

    // The window is gone; the render thread has posted its last message.
    render_thread->join();
    shared.reset();
    capture_shared.reset();
    sound_shared.reset();
    context->stop_workers();
    win::attach_main_window(window, nullptr);
    return 0;
}

} // namespace
} // namespace ls

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace ls;

    // The language is fixed here, before any worker thread exists, for every mode.
    const StartupDecision decision = decide_startup(win::process_command_line(), system_ui_language());
    set_language(decision.language);

    if (decision.mode != RunMode::Normal) {
        // No DPI awareness, settings or window: the report, then a normal end.
        win::prepare_console_mode();
        win::ConsoleOutput console;
        const diag::DiagPlatform platform{std::make_shared<win::MfVideoPlatform>(),
                                          std::make_shared<MagewellLibrary>(make_system_library_loader()),
                                          std::make_shared<win::WasapiSoundSystem>()};
        const diag::LineOutput out = [&console](std::string_view line) { console.write(line); };
        if (decision.mode == RunMode::Comparison) {
            diag::run_comparison(platform, out);
        } else {
            diag::run_probe(platform, decision.frames, out);
        }
        return 0;
    }

    return run_normal_mode(decision);
}

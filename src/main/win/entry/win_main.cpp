// Process entry of lumastrand.exe: the common start-up, then the console modes
// or the normal windowed mode.
#include "base/win/win32.h"
#include "audio/win/wasapi_sound.h"
#include "capture/library_loader.h"
#include "capture/magewell_library.h"
#include "capture/win/mf_platform.h"
#include "diag/console_modes.h"
#include "dialog/win/card_name_dialog.h"
#include "main/win/console_output.h"
#include "main/normal_mode.h"
#include "main/startup.h"
#include "main/win/startup_win.h"
#include "render/win/win_renderer.h"
#include "settings/settings_file.h"
#include "shot/shot_folder.h"
#include "shot/win/win_shot.h"
#include "texts/texts.h"
#include "window/win/main_window_win.h"
#include "window/win/menu_win.h"
#include "window/win/render_messages.h"
#include "window/win/win_desktop.h"

#include <memory>
#include <optional>
#include <string>

namespace ls {
namespace {

// The stop message on standard error; exit code 1. Nothing has been saved.
int stop_program(StartupFailure step, std::uint32_t system_error) {
    const std::string message = startup_failure_message(step, system_error);
    const HANDLE error_output = GetStdHandle(STD_ERROR_HANDLE);
    // A windowed program may have no standard error. The message is then dropped, but the exit
    // code still reports the failure.
    if (error_output != nullptr && error_output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        static_cast<void>(WriteFile(error_output, message.data(), static_cast<DWORD>(message.size()), &written, nullptr));
    }
    return 1;
}

// The Win32 side of the normal mode: the window "CaptureVorschauFenster",
// Media Foundation and the vendor library, WASAPI, Direct3D 11, the timer and
// the message loop.
class WinNormalMode final : public NormalModePlatform {
public:
    // A null name yields the module of the running executable, so the instance passed to the entry
    // function is not needed.
    WinNormalMode() : instance_(GetModuleHandleW(nullptr)) {}

    // Has to succeed before the other methods are used, since they work on the window stored here.
    // The returned pointer refers to the desktop member, so it is valid only while this object
    // lives; the caller must not delete it.
    Desktop* create_window(bool dark, std::uint32_t& error) override {
        // A refusal shows up as the window creation failure.
        static_cast<void>(win::register_main_window_class(instance_));
        window_ = win::create_main_window(instance_);
        if (window_ == nullptr) {
            // Read straight after the failed creation, because a later Win32 call could overwrite
            // the thread's error code.
            error = GetLastError();
            return nullptr;
        }
        win::set_dark_title_bar(window_, dark);
        desktop_.emplace(window_);
        return &*desktop_;
    }
    void attach(MainWindow* handlers) override { win::attach_main_window(window_, handlers); }
    CapturePlatform capture_platform() override {
        CapturePlatform platform;
        // Each call builds fresh adapters. Shared pointers let their receiver keep them without
        // depending on this object.
        platform.video = std::make_shared<win::MfVideoPlatform>();
        platform.library = std::make_shared<MagewellLibrary>(make_system_library_loader());
        return platform;
    }
    SoundPlatform sound_platform() override {
        SoundPlatform platform;
        platform.system = std::make_shared<win::WasapiSoundSystem>();
        return platform;
    }
    RenderPlatform render_platform() override {
        RenderPlatform platform;
        platform.graphics = win::make_graphics_platform(window_);
        platform.ui = win::make_render_messages(window_);
        platform.shot = win::make_shot_platform(window_);
        return platform;
    }
    void open_context_menu(WindowContext& context, Desktop& desktop,
                           const std::function<void()>& housekeeping) override {
        // The menu lists devices and endpoints on the UI thread with adapters of its own.
        win::MenuSources sources;
        // The three lambdas query the system when they are called, not when they are set up here.
        // Each uses a temporary adapter that is gone once its list has been returned.
        sources.devices = [] { return win::MfVideoPlatform{}.list_devices(); };
        sources.inputs = [] { return win::WasapiSoundSystem{}.list_endpoints(SoundDirection::Capture); };
        sources.outputs = [] { return win::WasapiSoundSystem{}.list_endpoints(SoundDirection::Output); };
        MenuServices services;
        // Window and theme are captured by value, so the dialog uses the theme that was current
        // when the menu was opened.
        services.ask_card_name = [window = window_, dark = context.dark](const std::string& windows_name,
                                                                       const std::string& own_name) {
            return win::ask_card_name(window, windows_name, own_name, dark);
        };
        services.open_folder = [window = window_](const std::string& folder) { win::open_folder(window, folder); };
        services.screenshot_folder = [shot = win::make_shot_platform(window_)]() -> std::optional<std::string> {
            const std::optional<std::filesystem::path> folder = screenshot_folder(*shot);
            if (!folder) return std::nullopt;
            // u8string gives UTF-8 in char8_t, which is copied unit by unit into an ordinary
            // string, so "ä" stays the two bytes C3 A4. The path's own string() would go through
            // the narrow code page and could fail on characters missing from it.
            const std::u8string text = folder->u8string();
            return std::string(text.begin(), text.end());
        };
        services.housekeeping = housekeeping;
        win::open_context_menu(window_, context, desktop, sources, services);
    }
    void start_timer() override { static_cast<void>(win::start_housekeeping_timer(window_)); }
    void run_message_loop() override { win::run_message_loop(); }

private:
    HINSTANCE instance_;
    HWND window_ = nullptr;
    // Empty until the window exists, because the desktop is built from its handle.
    std::optional<win::WinDesktop> desktop_;
};

int run_windowed(const StartupDecision& decision) {
    // Comes before the platform object and therefore before any window is created.
    win::prepare_normal_mode();
    // Lives in this frame for the whole run, so the desktop pointer handed out by create_window
    // stays valid until run_normal_mode has returned.
    WinNormalMode platform;
    NormalModeStart start;
    start.settings_path = settings_file_path();
    start.dark = decision.dark;
    start.language = decision.language;
    const NormalModeEnd end = run_normal_mode(platform, std::move(start));
    // A set failure names the step that ended the start and leads to exit code 1; without one the
    // run counts as normal and gives 0.
    if (end.failure) return stop_program(*end.failure, end.system_error);
    return 0;
}

} // namespace
} // namespace ls

// The parameters stay unnamed: the command line is fetched from the process, and the initial show
// state is not used.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace ls;

    // The language is fixed here, before any worker thread exists, for every mode.
    const StartupDecision decision = decide_startup(win::process_command_line(), system_ui_language());
    set_language(decision.language);

    if (decision.mode != RunMode::Normal) {
        // No DPI awareness, settings or window: the report, then a normal end.
        win::prepare_console_mode();
        // Built after the console preparation because its constructor looks for the output handle
        // at once; a console attached later would not be found.
        win::ConsoleOutput console;
        const diag::DiagPlatform platform{std::make_shared<win::MfVideoPlatform>(),
                                          std::make_shared<MagewellLibrary>(make_system_library_loader()),
                                          std::make_shared<win::WasapiSoundSystem>()};
        // Holds the console by reference, which works because both reports run inside this block.
        // Each line is passed on as it is, with no line break added.
        const diag::LineOutput out = [&console](std::string_view line) { console.write(line); };
        // Every mode other than normal and comparison runs the probe, the only report that
        // receives the frames option. Neither report influences the exit code, which is 0 after
        // both.
        if (decision.mode == RunMode::Comparison) {
            diag::run_comparison(platform, out);
        } else {
            diag::run_probe(platform, decision.frames, out);
        }
        return 0;
    }

    return run_windowed(decision);
}

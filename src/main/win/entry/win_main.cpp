// Process entry of lumastrand.exe: the common start-up, then the console modes
// or the normal windowed mode.
#include "base/win/win32.h"
#include "audio/win/wasapi_sound.h"
#include "capture/magewell_library.h"
#include "capture/win/mf_platform.h"
#include "diag/console_modes.h"
#include "main/win/console_output.h"
#include "settings/settings_file.h"
#include "main/startup.h"
#include "main/win/startup_win.h"
#include "texts/texts.h"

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

    win::prepare_normal_mode();
    // A missing or invalid settings file gives the defaults.
    const Settings settings = load_settings(settings_file_path());
    static_cast<void>(settings);
    // The window class, the events, the shared records, the window and the
    // worker threads come next.
    return 0;
}

// Process entry of lumastrand.exe: the common start-up, then the console modes
// or the normal windowed mode.
#include "base/win/win32.h"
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
        win::prepare_console_mode();
        // The probe (with decision.frames) and the comparison run here and end
        // the process when they return; no DPI awareness, settings or window.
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

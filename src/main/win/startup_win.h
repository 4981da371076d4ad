#pragma once
// The Windows side of start-up: the process command line and the process-wide
// facilities each run mode sets up. Every call here may fail without
// consequence; failures are dropped as start-up allows.

#include "base/win/win32.h"
#include "render/shared_state.h"

#include <string>

namespace ls::win {

// GetCommandLineW as it is, for split_command_line.
std::u16string process_command_line();

// Console modes: attach to the console of the starting process, COM
// multithreaded, Media Foundation.
void prepare_console_mode();

// Normal mode, before the settings are read: per-monitor DPI awareness v2,
// COM single-threaded apartment, Media Foundation. The main thread never shuts
// COM or Media Foundation down; the workers manage their own.
void prepare_normal_mode();

// Publishes the window's client size and DPI (GetClientRect, GetDpiForWindow)
// into the shared state and wakes the render thread. A failed GetClientRect
// publishes the 1 × 1 floor.
void publish_window_size(SharedState& shared, HWND window);

} // namespace ls::win

#pragma once
// The main window's title: "Lumastrand" alone without a device, otherwise the
// device's display name, " – " and "Lumastrand". The display name is the
// user's name for the device (trimmed) followed by the friendly name in
// brackets, or the friendly name alone when no non-blank name is stored; the
// device list of the menu uses the same rule.

#include "capture/capture_types.h"
#include "settings/settings_model.h"

#include <optional>
#include <string>

namespace ls {

inline constexpr const char* program_title = "Lumastrand";

std::string device_display_name(const Settings& settings, const CaptureDevice& device);
// Empty display name (no device, or one without any name) gives "Lumastrand".
std::string window_title(const std::string& display_name);

} // namespace ls

#pragma once
// Where screenshots go: the "Lumastrand" folder in the user's Pictures folder.

#include "shot/shot_ports.h"

#include <filesystem>
#include <optional>

namespace ls {

// The folder; none when the Pictures folder cannot be determined. Does not
// create it.
std::optional<std::filesystem::path> screenshot_folder(ShotPlatform& platform);
// The folder, made with its missing parents; none when that fails.
std::optional<std::filesystem::path> make_screenshot_folder(ShotPlatform& platform);

} // namespace ls

/*
 * Derives the screenshot folder from the platform's Pictures folder and, on request, creates it
 * before handing out the path.
 */
#include "shot/shot_folder.h"

namespace ls {

std::optional<std::filesystem::path> screenshot_folder(ShotPlatform& platform) {
    std::optional<std::filesystem::path> pictures = platform.pictures_folder();
    // An empty path would turn the result into one relative to the current directory.
    if (!pictures || pictures->empty()) return std::nullopt;
    return *pictures / "Lumastrand";
}

std::optional<std::filesystem::path> make_screenshot_folder(ShotPlatform& platform) {
    std::optional<std::filesystem::path> folder = screenshot_folder(platform);
    if (!folder || !platform.create_folders(*folder)) return std::nullopt;
    return folder;
}

} // namespace ls

/*
 * Opens the log only when it is switched on and a temporary folder is known.
 */
#include "render/log_file.h"

namespace ls {

std::unique_ptr<LogSink> open_log() {
    if (!log_platform::switched_on()) return nullptr;
    const std::optional<std::filesystem::path> folder = log_platform::temp_folder();
    if (!folder) return nullptr;
    return log_platform::create_shared(*folder / log_file_name);
}

} // namespace ls

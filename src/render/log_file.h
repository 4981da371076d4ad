#pragma once
// The statistics log "lumastrand-protokoll.txt" in the temporary folder,
// switched on by the environment variable "LUMASTRAND_PROTOKOLL" (any value)
// as the render thread starts. Render thread only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace ls {

inline constexpr const char* log_switch_variable = "LUMASTRAND_PROTOKOLL";
inline constexpr const char* log_file_name = "lumastrand-protokoll.txt";

// An open file; closed when dropped.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Appends the bytes; false when they could not all be written (the line is
    // lost, the next write tries again).
    virtual bool write(std::string_view bytes) = 0;
};

namespace log_platform {
// Whether the variable is set, to any value (also an empty one).
bool switched_on();
// The system's temporary folder; absent when it cannot be determined.
std::optional<std::filesystem::path> temp_folder();
// Creates or truncates the file for writing, shared for reading, writing and
// deletion. Null on failure.
std::unique_ptr<LogSink> create_shared(const std::filesystem::path& path);
} // namespace log_platform

// The log when it is switched on and could be created; null otherwise (the
// run then logs nothing and reports nothing).
std::unique_ptr<LogSink> open_log();

} // namespace ls

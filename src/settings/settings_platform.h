#pragma once
// What the settings file needs from the operating system: win/ and posix/ hold
// the two implementations. UI thread; failures are reported as values only.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ls::settings_platform {

// The value of LOCALAPPDATA; absent when it is not set.
std::optional<std::filesystem::path> local_app_data();
// The whole file when it holds at most max_bytes; absent when it is missing,
// cannot be read, is larger (then at most max_bytes + 1 bytes are read, so a
// huge file or an endless pipe costs nothing) or memory runs out.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);
// Creates or truncates path, writes bytes and flushes them to the disk; the
// file is opened shared for reading, writing and deletion. False on any failure.
bool write_file(const std::filesystem::path& path, std::string_view bytes);
// Renames from to to in one step, replacing an existing to.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace ls::settings_platform

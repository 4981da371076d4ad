#pragma once
// The settings file "einstellungen.json": where it lives, reading it strictly,
// writing it byte for byte the same way every time, and replacing it through a
// temporary file so that it always holds one complete version.
//
// UI thread only. Nothing here reports an error: a file that cannot be read or
// parsed yields the defaults (and is left as it is until the next save), and a
// failed save leaves the old file in place.

#include "settings/settings_model.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ls {

// %LOCALAPPDATA%\app.lumastrand\einstellungen.json; absent when LOCALAPPDATA is
// not set (or empty): the program then never writes a settings file.
std::optional<std::filesystem::path> settings_file_path();
// The same rule for a given value of LOCALAPPDATA.
std::optional<std::filesystem::path> settings_file_path_in(const std::optional<std::filesystem::path>& local_app_data);
// "einstellungen.json.neu" beside the settings file.
std::filesystem::path settings_temp_path(const std::filesystem::path& file);

// The largest settings file that is read. The program's own files are a few
// kilobytes; a larger one is treated like an unreadable one (defaults, replaced
// at the next save) without being read beyond this bound.
inline constexpr std::size_t max_settings_file_bytes = std::size_t{1} << 20;

// The settings in the file, or the defaults when there is no path, no readable
// file, a file over max_settings_file_bytes, or the content is not a valid
// settings file. Never changes the file.
Settings load_settings(const std::optional<std::filesystem::path>& path);

// The settings in bytes; absent when they are not valid UTF-8 or break any rule
// of the format (syntax, types, enumerated values, ranges, a key given twice,
// an incomplete "mode", a "window" of other than four numbers).
std::optional<Settings> try_parse_settings(std::string_view bytes);
// try_parse_settings, with the defaults for an invalid file.
Settings parse_settings(std::string_view bytes);

// The file's content: pretty-printed JSON, every field in table order, device
// keys in bytewise order, no line break after the final brace.
std::string write_settings(const Settings& settings);

// Creates the folder, writes the temporary file and moves it over the settings
// file. False when nothing was replaced (no path, or a step failed); callers
// ignore it, the result is only for tests.
bool save_settings(const std::optional<std::filesystem::path>& path, const Settings& settings);

} // namespace ls

#pragma once
// The command line: split into arguments the way Windows programs do, and the
// options read from it. No argument is ever reported as wrong; what matches
// nothing is ignored.

#include "texts/texts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ls {

enum class RunMode : std::uint8_t { Normal, Probe, Comparison };

struct StartupOptions {
    // Set only when the value after the first "--lang" is valid Unicode and
    // starts with "en" or "de".
    std::optional<Language> language;
    RunMode mode = RunMode::Normal;
    // "--frames"; only ever true in probe mode.
    bool frames = false;
    // False when the argument right after the first "--theme" is exactly
    // "light". Only the normal mode uses it.
    bool dark = true;
    bool operator==(const StartupOptions&) const = default;
};

// Splits a command line the way the Windows C runtime builds argv.
// Argument 0 is the program path: it ends at the first space or tab outside
// double quotes; quotes in it only toggle and backslashes are plain (a path
// cannot contain a quote). Every later argument: spaces and tabs separate,
// double quotes group; 2n backslashes before a quote give n backslashes and the
// quote groups, 2n+1 give n backslashes and a literal quote; other backslashes
// are literal; "" inside a group is a literal quote and the group stays open.
// The result always holds argument 0, possibly empty. Code units are kept as
// they are, unpaired surrogates included.
std::vector<std::u16string> split_command_line(std::u16string_view line);

// Reads the options from every argument, argument 0 included. Comparisons are
// of whole arguments, code unit for code unit and case-sensitive; the first
// match of a name is the one that counts.
StartupOptions read_startup_options(const std::vector<std::u16string>& arguments);

} // namespace ls

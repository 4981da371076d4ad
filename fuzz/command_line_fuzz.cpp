// The command-line splitter and the option searches over arbitrary UTF-16
// input (two fuzz bytes per code unit, little-endian). Besides not crashing:
// splitting never makes text up, and quoting the arguments again by the same
// rules and splitting that gives back the same arguments.
#include "main/command_line.h"
#include "main/startup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The program path cannot hold a quote after splitting, so plain quotes around
// it are enough.
std::u16string quote_program(const std::u16string& program) { return u"\"" + program + u"\""; }

// The usual quoting for a later argument: backslashes are doubled before a
// quote and before the closing quote, a quote is escaped.
std::u16string quote_argument(const std::u16string& argument) {
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string line;
    line.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        line.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }

    const std::vector<std::u16string> arguments = ls::split_command_line(line);
    check(!arguments.empty());
    std::size_t total = 0;
    for (const auto& argument : arguments) {
        total += argument.size();
    }
    check(total <= line.size());
    check(arguments[0].find(u'"') == std::u16string::npos);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // Only quoting can make an argument empty, and that takes two code units.
        check(!arguments[i].empty() || line.find(u'"') != std::u16string::npos);
    }

    std::u16string again = quote_program(arguments[0]);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        again += u' ';
        again += quote_argument(arguments[i]);
    }
    check(ls::split_command_line(again) == arguments);

    const ls::StartupOptions options = ls::read_startup_options(arguments);
    check(options.mode == ls::RunMode::Probe || !options.frames);
    static_cast<void>(ls::decide_startup(line, 0x0407));
    return 0;
}

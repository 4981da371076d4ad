/*
 * Splits a raw command line into arguments and reads the start options from them by searching for
 * known names. The splitter treats the program path by simpler rules than the rest, then handles
 * runs of backslashes and quotes in one pass over the line. The reader looks up each name
 * separately, so options may come in any order and unknown arguments have no effect.
 */
#include "main/command_line.h"

#include "base/utf.h"

#include <algorithm>

namespace ls {
namespace {

constexpr char16_t quote = u'"';
constexpr char16_t backslash = u'\\';

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

using Arguments = std::vector<std::u16string>;

// Index of the first argument equal to name, or none.
std::optional<std::size_t> find_argument(const Arguments& arguments, std::u16string_view name) {
    const auto it = std::find(arguments.begin(), arguments.end(), name);
    if (it == arguments.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - arguments.begin());
}

// The argument right after the first occurrence of name, if both exist.
const std::u16string* value_after(const Arguments& arguments, std::u16string_view name) {
    const auto at = find_argument(arguments, name);
    // A name in last place has no value and counts as absent. Whatever follows a name is taken as
    // its value, even if it is itself an option name.
    if (!at || *at + 1 >= arguments.size()) {
        return nullptr;
    }
    return &arguments[*at + 1];
}

std::optional<Language> language_from_value(const std::u16string* value) {
    // A value with an unpaired surrogate is no text at all: the system decides.
    if (value == nullptr || !is_valid_utf16(*value)) {
        return std::nullopt;
    }
    const std::u16string_view v(*value);
    // Just the first two letters count, so en, en-US and english all choose English; the test is
    // case-sensitive, so EN does not.
    if (v.starts_with(u"en")) {
        return Language::English;
    }
    if (v.starts_with(u"de")) {
        return Language::German;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t pos = 0;
    const std::size_t end = line.size();

    {
        std::u16string program;
        bool quoted = false;
        for (; pos < end; ++pos) {
            const char16_t c = line[pos];
            if (c == quote) {
                quoted = !quoted;
            } else if (!quoted && is_blank(c)) {
                break;
            } else {
                program.push_back(c);
            }
        }
        // Added even when empty, so later arguments keep their positions from 1 upward.
        arguments.push_back(std::move(program));
    }

    for (;;) {
        while (pos < end && is_blank(line[pos])) {
            ++pos;
        }
        if (pos >= end) {
            break;
        }
        std::u16string argument;
        bool quoted = false;
        while (pos < end) {
            // The meaning of a run of backslashes depends on what follows it, so the run is
            // counted first and written out afterwards.
            std::size_t backslashes = 0;
            while (pos < end && line[pos] == backslash) {
                ++backslashes;
                ++pos;
            }
            if (pos < end && line[pos] == quote) {
                // Before a quote, each pair gives one backslash. An odd one left over makes the
                // quote literal: three backslashes and a quote give one backslash and a quote
                // character, while two give one backslash and let the quote open or close a group.
                argument.append(backslashes / 2, backslash);
                if (backslashes % 2 == 1) {
                    argument.push_back(quote);
                    // A doubled quote inside a group: "a""b c" becomes the single argument a"b c.
                    ++pos;
                } else if (quoted && pos + 1 < end && line[pos + 1] == quote) {
                    argument.push_back(quote);
                    pos += 2;
                } else {
                    // The quote itself is not stored, so a lone "" between blanks gives an empty
                    // argument.
                    quoted = !quoted;
                    ++pos;
                }
                continue;
            }
            // No quote follows, so the run stays as written and paths such as C:\dir keep their
            // backslashes.
            argument.append(backslashes, backslash);
            // The end of the line also closes a group that was left open; its text so far becomes
            // the argument.
            if (pos >= end || (!quoted && is_blank(line[pos]))) {
                break;
            }
            argument.push_back(line[pos]);
            ++pos;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

StartupOptions read_startup_options(const Arguments& arguments) {
    StartupOptions options;
    options.language = language_from_value(value_after(arguments, u"--lang"));
    // Comparison is tested first and wins when both names are present; --frames is then not looked
    // at.
    if (find_argument(arguments, u"--vergleich")) {
        options.mode = RunMode::Comparison;
    } else if (find_argument(arguments, u"--probe")) {
        options.mode = RunMode::Probe;
        options.frames = find_argument(arguments, u"--frames").has_value();
    }
    const std::u16string* theme = value_after(arguments, u"--theme");
    // Dark is the default: a missing --theme, one without a value, or any value other than light
    // leaves it on.
    options.dark = theme == nullptr || *theme != u"light";
    return options;
}

} // namespace ls

#pragma once
// The JSON layer under the settings file: a strict reader that builds a small
// document tree, and the string primitive of the writer. Internal to the
// settings file code.
//
// The reader is our own because the settings rules need more than a general
// parser gives: a key given twice in one object is an error (document parsers
// silently merge it), while a number beyond the double range or an escape that
// stands for a lone surrogate is only an error where the settings use the
// value; under a key the settings do not know it is skipped like any other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ls::json {

// Containers nested deeper than this are rejected: the settings file nests four
// levels, and the bound keeps the reader's recursion and the tree's recursive
// tear-down small whatever the input.
inline constexpr std::size_t max_depth = 64;

struct Value {
    enum class Kind : std::uint8_t { Null, Bool, Negative, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t negative = 0;  // Kind::Negative: an integer below zero
    std::uint64_t unsigned_ = 0; // Kind::Unsigned: an integer of zero or more ("-0" included)
    // Kind::Float: any other number, correctly rounded; ±infinity beyond the
    // double range, ±0 below it.
    double number = 0.0;
    // Kind::String: the value; a lone surrogate escape is kept in its three-byte
    // form, so the text is then not valid UTF-8 (usable_text says so).
    // Kind::Float: the number as written.
    std::string text;
    std::vector<Value> items;   // Kind::Array
    std::vector<std::pair<std::string, Value>> members; // Kind::Object, in file order, keys unique

    Value() = default;
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() = default; // recursive, at most max_depth deep; cannot throw

    const Value* find(std::string_view key) const;
};

// One JSON value (RFC 8259) followed only by white space; absent on a syntax
// error, a duplicate key, nesting deeper than max_depth or lack of memory. The
// bytes must already be known to be UTF-8.
std::optional<Value> parse(std::string_view bytes);

// False for a string or key that held a lone surrogate escape.
bool usable_text(std::string_view text);

// Appends s as a JSON string; invalid UTF-8 sequences become U+FFFD so that the
// output is always readable again.
void append_string(std::string& out, std::string_view s);

} // namespace ls::json

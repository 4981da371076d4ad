#pragma once
// The JSON layer under the settings file: a strict reader that builds a small
// document tree (rejecting a key given twice in one object, which the usual
// document parsers silently merge) and the pretty-printing primitives of the
// writer. Internal to the settings file code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ls::json {

struct Value {
    enum class Kind : std::uint8_t { Null, Bool, Negative, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t negative = 0;  // Kind::Negative: an integer below zero
    std::uint64_t unsigned_ = 0; // Kind::Unsigned: an integer of zero or more
    double number = 0.0;        // Kind::Float
    std::string text;           // Kind::String: the value; Kind::Float: the number as written
    std::vector<Value> items;   // Kind::Array
    std::vector<std::pair<std::string, Value>> members; // Kind::Object, in file order, keys unique

    Value() = default;
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    // Tears nested containers down one level at a time, so that a deeply nested
    // file cannot exhaust the stack.
    ~Value();

    const Value* find(std::string_view key) const;
};

// One JSON value followed only by white space; absent on a syntax error or a
// duplicate key. The bytes must already be known to be UTF-8.
std::optional<Value> parse(std::string_view bytes);

// Appends s as a JSON string; invalid UTF-8 sequences become U+FFFD so that the
// output is always readable again.
void append_string(std::string& out, std::string_view s);

} // namespace ls::json

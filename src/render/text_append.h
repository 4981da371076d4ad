#pragma once
// Text building that appends into a string the caller keeps, so that the
// overlay, built for every present, allocates nothing once its strings have
// grown to size.

#include "texts/texts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ls {

// A number written like decimal() (fixed decimals, rounded; "," in German), or
// a whole number, held in place.
class NumberText {
public:
    NumberText(double value, int decimals, Language language);
    explicit NumberText(std::uint64_t whole);
    operator std::string_view() const { return {buffer_.data(), size_}; }
    std::string_view view() const { return *this; }

private:
    // Largest double in fixed notation with up to 20 decimals.
    std::array<char, 1 + 309 + 1 + 20 + 8> buffer_{};
    std::size_t size_ = 0;
};

// Appends the template with its "{}" filled in order by the values; a
// placeholder without a value stays, extra values are ignored. Only the
// template is scanned, so a value that itself contains "{}" is kept as it is.
void append_fill(std::string& out, std::string_view templ, std::initializer_list<std::string_view> values);
// Appends the template with every "{}" replaced by the one value (fill()).
void append_fill_all(std::string& out, std::string_view templ, std::string_view value);

} // namespace ls

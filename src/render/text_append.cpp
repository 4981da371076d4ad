/*
 * Builds text without temporary strings: numbers are written by std::to_chars into a buffer inside
 * the NumberText object, and templates are copied piece by piece onto the end of the caller's
 * string. A view taken from a NumberText points into that object and must not outlive it.
 */
#include "render/text_append.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace ls {
namespace {
constexpr std::string_view placeholder = "{}";
}

NumberText::NumberText(double value, int decimals, Language language) {
    // The same text as decimal(), without its allocation.
    if (!std::isfinite(value)) {
        std::copy(no_value.begin(), no_value.end(), buffer_.begin());
        size_ = no_value.size();
        return;
    }
    // The upper limit of 20 matches the decimals that the buffer size reserves.
    const int precision = std::clamp(decimals, 0, 20);
    const auto result = std::to_chars(buffer_.data(), buffer_.data() + buffer_.size(), value,
                                      std::chars_format::fixed, precision);
    // On an error size_ is still 0, so the text is empty.
    if (result.ec != std::errc{}) return;
    size_ = static_cast<std::size_t>(result.ptr - buffer_.data());
    const std::string_view digits(buffer_.data(), size_);
    // Drops the sign of a value that rounded to zero: -0.04 with one decimal is written as "-0.0"
    // and becomes "0.0", while "-0.1" keeps its sign.
    if (digits.front() == '-' && digits.find_first_of("123456789") == std::string_view::npos) {
        std::copy(buffer_.begin() + 1, buffer_.begin() + static_cast<std::ptrdiff_t>(size_), buffer_.begin());
        --size_;
    }
    if (language == Language::German) std::replace(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size_), '.', ',');
}

NumberText::NumberText(std::uint64_t whole) {
    const auto result = std::to_chars(buffer_.data(), buffer_.data() + buffer_.size(), whole);
    size_ = static_cast<std::size_t>(result.ptr - buffer_.data());
}

void append_fill(std::string& out, std::string_view templ, std::initializer_list<std::string_view> values) {
    const std::string_view* next = values.begin();
    std::size_t pos = 0;
    // Ends when placeholders or values run out; "{}/{}" with the single value "3" appends "3/{}".
    for (std::size_t hit = templ.find(placeholder); hit != std::string_view::npos && next != values.end();
         hit = templ.find(placeholder, pos)) {
        out.append(templ.substr(pos, hit - pos));
        out.append(*next++);
        pos = hit + placeholder.size();
    }
    out.append(templ.substr(pos));
}

void append_fill_all(std::string& out, std::string_view templ, std::string_view value) {
    std::size_t pos = 0;
    for (std::size_t hit = templ.find(placeholder); hit != std::string_view::npos; hit = templ.find(placeholder, pos)) {
        out.append(templ.substr(pos, hit - pos));
        out.append(value);
        pos = hit + placeholder.size();
    }
    out.append(templ.substr(pos));
}

} // namespace ls

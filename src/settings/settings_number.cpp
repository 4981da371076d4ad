/*
 * Turns a float or double into the decimal text the settings file holds. A value first passes
 * through writable, which swaps NaN and infinities for finite numbers, because format_shortest
 * splits the to_chars output into digits and exponent and would find neither in "inf" or "nan".
 * The digits are then only laid out anew around the point, never rounded again.
 */
#include "settings/settings_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ls {
namespace {

// Shortest round-trip digits and the decimal exponent of the first digit, taken
// from the scientific form "d.ddde+XX" that std::to_chars produces.
template <class T>
T writable(T value, T if_nan) {
    // A default that is itself NaN falls back to 0.
    if (std::isnan(value)) return std::isnan(if_nan) ? T{0} : if_nan;
    if (std::isinf(value)) return value > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
    return value;
}

template <class T>
std::string format_shortest(T value, int max_plain_digits) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    std::string out;
    std::size_t pos = 0;
    if (text[0] == '-') {
        out += '-';
        pos = 1;
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    // from_chars accepts a minus sign but no plus, so the plus of "e+20" is stepped over;
    // otherwise exponent would stay 0.
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

    // Negative zero keeps its sign and becomes "-0.0".
    if (value == 0) return out + "0.0";

    // point = number of digits before the decimal point in plain notation.
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;
    // 1500 has digits "15" and point 4: two zeros and ".0" follow.
    if (point >= length && point <= max_plain_digits) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= max_plain_digits) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
    }
    return out;
}

} // namespace

std::string format_float(float value, float if_nan) { return format_shortest(writable(value, if_nan), 13); }

std::string format_double(double value, double if_nan) { return format_shortest(writable(value, if_nan), 16); }

} // namespace ls

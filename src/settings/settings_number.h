#pragma once
// Numbers as the settings file writes them: the fewest significant digits that
// read back to the same value, laid out in plain decimal notation for ordinary
// magnitudes and in exponent notation for very large or very small ones. A value
// written in plain notation always carries a fractional part ("7.0"), so a
// floating-point field never looks like an integer in the file.
//
// JSON has no infinities or NaN, and every file the writer produces must read
// back: an infinity is written as the largest finite value of its sign (which
// the sound side clamps exactly as it clamps the infinity) and NaN as if_nan,
// the field's default.

#include <string>

namespace ls {

// 32-bit float: 0.35f -> "0.35", 7.0f -> "7.0", 1e-7f -> "1e-7".
std::string format_float(float value, float if_nan = 0.0f);
// 64-bit float: 59.94 -> "59.94", 4294967295.0 -> "4294967295.0", 1e20 -> "1e20".
std::string format_double(double value, double if_nan = 0.0);

} // namespace ls

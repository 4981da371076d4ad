#pragma once
// Numbers as the settings file writes them: the fewest significant digits that
// read back to the same value, laid out in plain decimal notation for ordinary
// magnitudes and in exponent notation for very large or very small ones. A value
// written in plain notation always carries a fractional part ("7.0"), so a
// floating-point field never looks like an integer in the file.

#include <string>

namespace ls {

// 32-bit float: 0.35f -> "0.35", 7.0f -> "7.0", 1e-7f -> "1e-7".
std::string format_float(float value);
// 64-bit float: 59.94 -> "59.94", 4294967295.0 -> "4294967295.0", 1e20 -> "1e20".
std::string format_double(double value);

} // namespace ls

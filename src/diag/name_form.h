#pragma once
// The name form of the console modes: how values of the capture records are
// printed (Some(…)/None, quoted texts, Signal { … }, ColorInfo { … }, member
// names). Pure functions; any thread.

#include "capture/capture_status.h"
#include "capture/frame.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ls::diag {

// The text in double quotes with backslash escapes for '"', '\\', tab, CR, LF
// and \u{…} for other control characters; other characters as they are.
std::string quoted(std::string_view text);

// Some(inner) or None.
std::string some(const std::string& inner);
inline constexpr std::string_view none = "None";
std::string optional_text(const std::optional<std::string>& text); // Some("…") or None

// fps in the shortest form that reads back, with ".0" for whole numbers.
std::string fps_text(double fps);
std::string signal_name(const Signal& signal);
std::string optional_signal_name(const std::optional<Signal>& signal);
std::string color_name(const ColorInfo& color);
std::string state_name(const CaptureState& state);
std::string direct_name(const DirectStatus& status); // Failed("…") quoted
std::string pixel_format_name(PixelFormat format);
std::string matrix_name(Matrix matrix);
std::string transfer_name(Transfer transfer);
std::string number_list(const std::vector<std::uint32_t>& numbers); // [a, b, …]

// value with two decimals and a decimal point, never "-0.00".
std::string two_decimals(double value);

} // namespace ls::diag

#pragma once
// HRESULT codes as plain values, for code on both sides of the ports.

#include <cstdint>
#include <string>

namespace ls {

using Hresult = std::int32_t;

constexpr Hresult hr_ok = 0;
constexpr Hresult hresult(std::uint32_t code) { return static_cast<Hresult>(code); }
// Codes several subsystems and their simulators answer with.
constexpr Hresult hr_fail = hresult(0x80004005);          // E_FAIL
constexpr Hresult hr_access_denied = hresult(0x80070005); // E_ACCESSDENIED
constexpr bool failed(Hresult hr) { return hr < 0; }
constexpr bool succeeded(Hresult hr) { return hr >= 0; }

// "0x" and eight lower-case hexadecimal digits, e.g. "0x80070005".
std::string hresult_text(Hresult hr);

} // namespace ls

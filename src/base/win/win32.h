#pragma once
// The one place that includes the Windows headers, in the order they need.
// Only files under a win/ folder include this.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <string>
#include <string_view>

namespace ls::win {

using Microsoft::WRL::ComPtr;

// UTF-8 <-> the platform's 16-bit wide strings.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

} // namespace ls::win

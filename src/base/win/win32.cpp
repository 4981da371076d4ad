#include "base/win/win32.h"
#include "base/utf.h"

namespace ls::win {

// wchar_t is 16 bits on Windows, so the UTF-16 helpers serve directly.
std::wstring widen(std::string_view utf8) {
    const std::u16string wide = utf8_to_utf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view wide) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

} // namespace ls::win

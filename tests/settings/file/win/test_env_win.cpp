#include "../test_env.h"

#include "base/win/win32.h"

#include <string>

namespace ls::test {

void set_environment(const char* name, const std::optional<std::filesystem::path>& value) {
    const std::wstring wide_name = win::widen(name);
    SetEnvironmentVariableW(wide_name.c_str(), value ? value->c_str() : nullptr);
}

std::optional<std::filesystem::path> get_environment(const char* name) {
    const std::wstring wide_name = win::widen(name);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring value(length, L'\0');
    const DWORD written = GetEnvironmentVariableW(wide_name.c_str(), value.data(), length);
    value.resize(written);
    return std::filesystem::path(value);
}

} // namespace ls::test

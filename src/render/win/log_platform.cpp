/*
 * Backs the log with Win32 calls: one function reads an environment variable to see whether
 * logging is on, one finds the temporary folder, and one creates the log file. The sink returned
 * for the file owns its handle and closes it when dropped. A missing folder or file comes back as
 * an empty result.
 */
#include "base/win/win32.h"
#include "render/log_file.h"

#include <cwchar>

namespace ls::log_platform {
namespace {

class WinLog final : public LogSink {
public:
    explicit WinLog(HANDLE file) : file_(file) {}
    ~WinLog() override { CloseHandle(file_); }
    WinLog(const WinLog&) = delete;
    WinLog& operator=(const WinLog&) = delete;

    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            // WriteFile takes a 32-bit length, so a longer buffer goes out in pieces of at most 1
            // GiB: 2.5 GiB becomes 1, 1 and 0.5 when each write is complete.
            const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            // A write that succeeds with zero bytes counts as failure too, since the loop would
            // otherwise never end.
            if (!WriteFile(file_, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
            bytes.remove_prefix(written);
        }
        return true;
    }

private:
    HANDLE file_;
};

using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);

} // namespace

bool switched_on() {
    const std::wstring name = win::widen(log_switch_variable);
    // One character is enough because the value is not used: for "1" the call returns the needed
    // size, 2, which is not 0.
    wchar_t probe[1];
    // Cleared first: a leftover ERROR_ENVVAR_NOT_FOUND would make an empty value look unset.
    SetLastError(ERROR_SUCCESS);
    // 0 with ERROR_ENVVAR_NOT_FOUND: not set. An empty value also returns 0,
    // but leaves the error alone; it still switches the log on.
    const DWORD length = GetEnvironmentVariableW(name.c_str(), probe, 1);
    return length != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::optional<std::filesystem::path> temp_folder() {
    // Windows 11 and later Windows 10 builds have GetTempPath2W; older ones only
    // GetTempPathW.
    GetTempPath2Fn get_temp_path2 = nullptr;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        get_temp_path2 = reinterpret_cast<GetTempPath2Fn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetTempPath2W")));
    }
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = get_temp_path2 ? get_temp_path2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the size needed, not a length, and the buffer then holds no
    // usable path.
    if (length == 0 || length > MAX_PATH) return std::nullopt;
    return std::filesystem::path(std::wstring(buffer, length));
}

std::unique_ptr<LogSink> create_shared(const std::filesystem::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WinLog>(file);
}

} // namespace ls::log_platform

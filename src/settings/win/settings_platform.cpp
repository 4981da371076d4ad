#include "settings/settings_platform.h"

#include "base/win/win32.h"

#include <algorithm>
#include <limits>
#include <new>

namespace ls::settings_platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // Closes now, for callers that must see the result.
    bool close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

} // namespace

std::optional<std::filesystem::path> local_app_data() {
    const wchar_t* name = L"LOCALAPPDATA";
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            // Set but empty reads as length 0 without an error.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::filesystem::path();
        }
        if (length < value.size()) {
            value.resize(length);
            return std::filesystem::path(value);
        }
        value.resize(length); // length counts the terminator when the buffer was too small
    }
}

std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
    if (max_bytes == std::numeric_limits<std::size_t>::max()) --max_bytes; // room for the probe byte
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    // Pipes and devices have no size: the bounded read below still holds for them.
    const bool sized = GetFileType(file.get()) == FILE_TYPE_DISK && GetFileSizeEx(file.get(), &size) != 0;
    if (sized && static_cast<unsigned long long>(size.QuadPart) > max_bytes) return std::nullopt;
    try {
        std::string bytes;
        if (sized) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
        char buffer[16384];
        // Never more than one byte beyond the bound: a file that grows while it is
        // read, or a pipe, is cut off there too.
        while (bytes.size() <= max_bytes) {
            const std::size_t want = std::min(sizeof buffer, max_bytes + 1 - bytes.size());
            DWORD read = 0;
            if (!ReadFile(file.get(), buffer, static_cast<DWORD>(want), &read, nullptr)) return std::nullopt;
            if (read == 0) return bytes;
            bytes.append(buffer, read);
        }
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        const DWORD chunk = left > std::numeric_limits<DWORD>::max() / 2 ? std::numeric_limits<DWORD>::max() / 2
                                                                          : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    // On the disk before the move makes it the settings file: otherwise a power
    // cut right after the move can leave an empty file in its place.
    if (!FlushFileBuffers(file.get())) return false;
    return file.close();
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace ls::settings_platform

#include "base/win/win32.h"
#include "capture/library_loader.h"

#include <cstring>
#include <vector>

namespace ls {

namespace {

// The system's loader: absolute paths only (the portable side builds them), with
// LOAD_WITH_ALTERED_SEARCH_PATH so that the library's own dependencies are
// looked up beside it rather than beside the program.
class SystemLibraryLoader : public LibraryLoader {
public:
    std::optional<std::string> environment(const std::string& name) override {
        const std::wstring wide_name = win::widen(name);
        std::vector<wchar_t> value(256);
        for (;;) {
            const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
            if (length == 0) return std::nullopt; // unset (or empty, which is as good as unset)
            if (length < value.size()) return win::narrow(std::wstring_view(value.data(), length));
            value.resize(length); // length includes the terminator when the buffer was too small
        }
    }

    std::optional<std::string> program_directory() override {
        std::vector<wchar_t> path(MAX_PATH);
        for (;;) {
            const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) return std::nullopt;
            if (length < path.size()) {
                std::wstring full(path.data(), length);
                const std::size_t slash = full.find_last_of(L"\\/");
                if (slash == std::wstring::npos) return std::nullopt;
                return win::narrow(std::wstring_view(full).substr(0, slash + 1));
            }
            if (path.size() >= 32768) return std::nullopt;
            path.resize(path.size() * 2);
        }
    }

    bool is_regular_file(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(win::widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

    void* load(const std::string& path) override {
        // Never freed: the library stays loaded for the rest of the run.
        return LoadLibraryExW(win::widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }

    void* symbol(void* library, const char* name) override {
        if (!library || !name) return nullptr;
        const FARPROC proc = GetProcAddress(static_cast<HMODULE>(library), name);
        void* address = nullptr;
        static_assert(sizeof proc == sizeof address);
        std::memcpy(&address, &proc, sizeof address);
        return address;
    }
};

} // namespace

std::shared_ptr<LibraryLoader> make_system_library_loader() { return std::make_shared<SystemLibraryLoader>(); }

} // namespace ls

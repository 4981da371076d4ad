#pragma once
// Port to the system's library loader, through which the vendor capture library
// is found and bound (capture/magewell_library.h).

#include <memory>
#include <optional>
#include <string>

namespace ls {

// Windows adapter: capture/win (LoadLibraryExW with LOAD_WITH_ALTERED_SEARCH_PATH
// + GetProcAddress); the simulated card offers one over its own table
// (capture/sim). Called by whichever thread first uses the library, once per
// run; nothing is unloaded. Every call fails as a value (nullopt, false, null)
// and never throws.
class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    virtual std::optional<std::string> environment(const std::string& name) = 0; // UTF-8; nullopt when unset
    virtual std::optional<std::string> program_directory() = 0;                // with trailing separator
    virtual bool is_regular_file(const std::string& path) = 0;                 // exists, not a directory
    virtual void* load(const std::string& path) = 0;                           // null on failure
    virtual void* symbol(void* library, const char* name) = 0;                 // null when missing
};

#if defined(_WIN32)
// The Windows adapter (capture/win/library_loader.cpp).
std::shared_ptr<LibraryLoader> make_system_library_loader();
#endif

} // namespace ls

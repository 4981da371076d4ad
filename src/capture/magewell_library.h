#pragma once
// The vendor capture library, loaded on first use into a table of entry points
// and never unloaded. Its absence is normal.

#include "capture/frame.h"
#include "capture/magewell_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls {

// Port to the system's library loader (Windows: LoadLibraryExW with
// LOAD_WITH_ALTERED_SEARCH_PATH + GetProcAddress; capture/sim: a simulated card).
class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    virtual std::optional<std::string> environment(const std::string& name) = 0; // UTF-8
    virtual std::optional<std::string> program_directory() = 0;                // with trailing separator
    virtual bool is_regular_file(const std::string& path) = 0;                 // exists, not a directory
    virtual void* load(const std::string& path) = 0;                           // null on failure
    virtual void* symbol(void* library, const char* name) = 0;                 // null when missing
};

// Raw signal status as read for the signal check.
struct RawSignalStatus {
    std::uint8_t signal_state = 255;  // 255 = unknown
    std::optional<Signal> signal;     // present only when valid
};

class MagewellLibrary {
public:
    explicit MagewellLibrary(std::shared_ptr<LibraryLoader> loader);
    // Loads on first call (concurrent first users wait); null when the library is
    // missing, incomplete or its instance could not be initialised.
    const mw::Api* api();
    // The path that was loaded, for diagnostics.
    std::optional<std::string> loaded_path();

    // Opens the first channel whose normalised device path equals the link's; null if none.
    mw::Channel open_channel_for_link(const std::string& link);
    // Signal check: open the channel, query the status, close it.
    RawSignalStatus read_signal_status(const std::string& link);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// "\\?\" stripped, ASCII lower case, cut at the first "#{".
std::string normalise_device_path(const std::string& path);

} // namespace ls

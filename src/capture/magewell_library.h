#pragma once
// The vendor capture library, loaded on first use into a table of entry points
// and never unloaded. Its absence is normal: api() is then null, the direct
// route reports NoLibrary and the signal check yields an unknown status.

#include "capture/capture_status.h"
#include "capture/frame.h"
#include "capture/library_loader.h"
#include "capture/magewell_api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls {

// Raw signal status as read for the signal check.
struct RawSignalStatus {
    std::uint8_t signal_state = 255; // 255 = unknown
    std::optional<Signal> signal;    // present only when valid
    bool operator==(const RawSignalStatus&) const = default;
};

// The validity rule for a status record: the query succeeded (status non-null),
// the state is locked, the frame duration lies within 10 000…2 000 000 (100 ns)
// and width and height within 64…8192. Unknown (255) for a state above 3.
RawSignalStatus evaluate_signal_status(const mw::VideoSignalStatus* status);

class MagewellLibrary {
public:
    explicit MagewellLibrary(std::shared_ptr<LibraryLoader> loader);
    // Loads on first call (concurrent first users wait); null when the library is
    // missing, lacks a required function or its instance could not be initialised.
    // The capture group is present only when all of it could be resolved
    // (Api::has_capture_group).
    const mw::Api* api();
    // The path that was loaded (even if it then proved unusable), for diagnostics.
    std::optional<std::string> loaded_path();

    // Refreshes the device list and opens the first channel whose normalised
    // device path equals the link's; null if none (or the library is missing).
    mw::Channel open_channel_for_link(const std::string& link);
    // Signal check: open the channel, query the status, close it.
    RawSignalStatus read_signal_status(const std::string& link);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Lower-cased (ASCII), a leading "\\?\" stripped, cut at the first "#{".
std::string normalise_device_path(const std::string& path);

// The candidate files in the order they are tried; a base that is unknown or not
// an absolute path yields no candidate (a relative path would make the system
// search for the library elsewhere).
std::vector<std::string> library_candidates(LibraryLoader& loader);

// Drive-absolute ("C:\", "C:/") or UNC ("\\server\...").
bool is_absolute_windows_path(const std::string& path);

} // namespace ls

#pragma once
// The key that identifies a device in the settings, the fixed-format map and
// the direct route's failure memory.

#include <string>
#include <string_view>

namespace ls {

// The link with A–Z lowered; every other byte kept.
std::string device_key(std::string_view link);

} // namespace ls

/*
 * Links that differ only in ASCII case share one key.
 */
#include "settings/device_key.h"

#include "base/unicode.h"

namespace ls {

std::string device_key(std::string_view link) { return ascii_lower(link); }

} // namespace ls

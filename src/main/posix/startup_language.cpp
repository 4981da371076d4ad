// The native build's stand-in for the Windows display language: the locale
// environment, read the way the C library reads it for messages.
#include "main/startup.h"

#include <cstdlib>

namespace ls {

std::uint16_t system_ui_language() {
    return ui_language_from_locale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

} // namespace ls

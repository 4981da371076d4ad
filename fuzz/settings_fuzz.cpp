// The settings reader on arbitrary bytes: it must never crash, and whatever it
// accepts must survive writing and reading again unchanged.

#include "settings/settings_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<ls::Settings> parsed = ls::try_parse_settings(bytes);
    const ls::Settings settings = ls::parse_settings(bytes);
    if (!(settings == parsed.value_or(ls::Settings{}))) std::abort();

    const std::string written = ls::write_settings(settings);
    const std::optional<ls::Settings> again = ls::try_parse_settings(written);
    if (!again || !(*again == settings)) std::abort();
    if (ls::write_settings(*again) != written) std::abort();
    return 0;
}

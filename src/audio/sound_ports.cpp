/*
 * Picks the output device: tries the requested id first, and when that yields no object, asks the
 * system for its default output instead.
 */
#include "audio/sound_ports.h"

namespace ls {

SoundOpened<SoundDevice> open_output_device(SoundSystem& system, const std::optional<std::string>& id) {
    if (id) {
        SoundOpened<SoundDevice> chosen = system.device(*id);
        if (succeeded(chosen.hr) && chosen.object) return chosen;
    }
    SoundOpened<SoundDevice> fallback = system.default_output();
    if (succeeded(fallback.hr) && !fallback.object) fallback.hr = hr_ok;
    return fallback;
}

} // namespace ls

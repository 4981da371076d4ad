/*
 * Keeps the volume as the bits of a float in a 32-bit atomic; the constructor and set_volume()
 * both clamp before storing, so volume() can hand the value out unchecked.
 */
#include "audio/sound_shared.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace ls {

static_assert(sizeof(float) == sizeof(std::uint32_t) && std::numeric_limits<float>::is_iec559);

SoundShared::SoundShared(const Settings& settings) : SoundShared(settings.volume, settings.muted) {}

SoundShared::SoundShared(float volume, bool muted)
    : volume_bits_(std::bit_cast<std::uint32_t>(clamp_volume(volume))), muted_(muted) {}

float SoundShared::volume() const { return std::bit_cast<float>(volume_bits_.load(std::memory_order_relaxed)); }

void SoundShared::set_volume(float volume) {
    volume_bits_.store(std::bit_cast<std::uint32_t>(clamp_volume(volume)), std::memory_order_relaxed);
}

float SoundShared::clamp_volume(float volume) {
    // std::clamp cannot order a NaN, so it has to be caught first.
    if (std::isnan(volume)) {
        return 1.0f;
    }
    return std::clamp(volume, 0.0f, 1.0f);
}

} // namespace ls

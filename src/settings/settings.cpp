/*
 * Keeps the live settings and the time of their first unsaved change in step. A choice for one
 * device is merged into a copy of its map entry, which is then stored or erased, and the save
 * clock is started. All state belongs to the caller and is passed in, so nothing is kept here
 * between calls.
 */
#include "settings/settings.h"

#include "settings/device_key.h"

#include <limits>

namespace ls {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

void mark_dirty(std::optional<TimePoint>& dirty_since, TimePoint now) {
    if (!dirty_since) dirty_since = now;
}

bool settings_save_due(const std::optional<TimePoint>& dirty_since, TimePoint now) {
    // The comparison is strict: at exactly 2 seconds the save is not yet due.
    return dirty_since && now - *dirty_since > settings_save_delay;
}

bool take_due_settings_save(std::optional<TimePoint>& dirty_since, TimePoint now) {
    if (!settings_save_due(dirty_since, now)) return false;
    dirty_since.reset();
    return true;
}

DeviceSettings look_up_device(const Settings& settings, std::string_view link) {
    const auto found = settings.devices.find(device_key(link));
    return found == settings.devices.end() ? DeviceSettings{} : found->second;
}

void store_device_choice(Settings& settings, std::optional<TimePoint>& dirty_since, TimePoint now,
                         std::string_view link, const DeviceChoice& choice) {
    const std::string key = device_key(link);
    // key passes through device_key a second time in here, so this relies on a lower-cased link
    // coming out unchanged.
    DeviceSettings entry = look_up_device(settings, key);
    std::visit(Overloaded{
                   [&](const DeviceName& name) { entry.name = name.value; },
                   [&](const DeviceMode& mode) { entry.mode = mode.value; },
                   [&](Matrix m) { entry.matrix = m; },
                   [&](RangeChoice r) { entry.range = r; },
                   [&](Transfer t) { entry.hdr = t; },
                   [&](DeinterlaceChoice d) { entry.deinterlace = d; },
                   [&](AspectChoice a) { entry.aspect = a; },
               },
               choice);
    // look_up_device answers a missing key with the defaults, so erasing the entry loses nothing.
    if (entry.is_default())
        settings.devices.erase(key);
    else
        settings.devices.insert_or_assign(key, std::move(entry));
    mark_dirty(dirty_since, now);
}

std::optional<std::array<std::int32_t, 4>> window_field_from_rect(std::int32_t left, std::int32_t top,
                                                                  std::int32_t right, std::int32_t bottom) {
    // The difference of two 32-bit values can need 33 bits: left -2147483648 and right 1 give
    // 2147483649, which is refused below instead of wrapping.
    const std::int64_t width = std::int64_t{right} - left;
    const std::int64_t height = std::int64_t{bottom} - top;
    constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
    if (width < low || width > high || height < low || height > high) return std::nullopt;
    return std::array<std::int32_t, 4>{left, top, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

} // namespace ls

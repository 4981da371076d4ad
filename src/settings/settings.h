#pragma once
// Working with the live settings on the UI thread: the per-device choices, the
// dirty mark and the rule for when the debounced save is due. Times are passed
// in, so the rules are plain functions of them.

#include "base/clock.h"
#include "settings/settings_model.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ls {

// The debounced save runs once more than this has passed since the first
// unsaved change.
inline constexpr Duration settings_save_delay = std::chrono::seconds(2);

// Every change of a settings value calls this: the first change since the last
// save starts the clock, later ones do not move it.
void mark_dirty(std::optional<TimePoint>& dirty_since, TimePoint now);

// True when a debounced save is due at now.
bool settings_save_due(const std::optional<TimePoint>& dirty_since, TimePoint now);
// The housekeeping tick: when a save is due, clears dirty_since and returns
// true; the caller then refreshes "window" and saves.
bool take_due_settings_save(std::optional<TimePoint>& dirty_since, TimePoint now);

// The entry of the device with this link (found under its ASCII lower-case
// form, compared bytewise), or all defaults when there is none.
DeviceSettings look_up_device(const Settings& settings, std::string_view link);

// One per-device choice: the name, the fixed format, or one of the five
// display choices.
struct DeviceName {
    std::optional<std::string> value;
};
struct DeviceMode {
    std::optional<ModeChoice> value;
};
using DeviceChoice = std::variant<DeviceName, DeviceMode, Matrix, RangeChoice, Transfer, DeinterlaceChoice, AspectChoice>;

// Sets one field of the device's entry (starting from the defaults when there
// is none) and stores it under the lower-cased link; an entry that ends up all
// defaults is removed instead. Marks the settings dirty.
void store_device_choice(Settings& settings, std::optional<TimePoint>& dirty_since, TimePoint now,
                         std::string_view link, const DeviceChoice& choice);

// "window" from the normal rectangle of a window placement: left, top, width,
// height. Absent when the width or height does not fit a 32-bit integer; the
// field then stays as it was.
std::optional<std::array<std::int32_t, 4>> window_field_from_rect(std::int32_t left, std::int32_t top,
                                                                  std::int32_t right, std::int32_t bottom);

} // namespace ls

/*
 * Carries out the direct user commands on the window context. Each toggle or step writes the new
 * value both to the record shared with other threads and to the settings, then marks the settings
 * dirty from the given time so that they get saved. The screenshot command only passes a request
 * on.
 */
#include "window/window_commands.h"

#include "settings/settings.h"
#include "texts/texts.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ls {
namespace {

std::string volume_notice(double volume) {
    return fill(text(TextKey::notice_volume), std::to_string(std::lround(volume * 100.0)));
}

} // namespace

void toggle_info(WindowContext& context, TimePoint now) {
    bool info = false;
    {
        // The guard lives only in this block, so the lock is free again before wake is called.
        auto state = context.shared->state().lock();
        state->info = !state->info;
        info = state->info;
    }
    context.settings.info = info;
    mark_dirty(context.dirty_since, now);
    context.shared->wake();
}

void toggle_mute(WindowContext& context, TimePoint now) {
    SoundShared& sound = *context.sound_shared;
    const bool muted = !sound.muted();
    sound.set_muted(muted);
    context.settings.muted = muted;
    mark_dirty(context.dirty_since, now);
    if (muted) {
        context.shared->set_notice(std::string(text(TextKey::notice_sound_off)), now);
    } else {
        context.shared->set_notice(volume_notice(sound.volume()), now);
    }
}

float stepped_volume(float volume, double step) {
    // Twenty steps make the full range: 0.52 + 0.05 gives 11.4, rounds to 11 and lands on 0.55.
    const double stepped = std::round((static_cast<double>(volume) + step) * 20.0) / 20.0;
    // std::clamp would let a NaN through, as its comparisons all fail.
    if (std::isnan(stepped)) {
        return 1.0f;
    }
    return static_cast<float>(std::clamp(stepped, 0.0, 1.0));
}

void volume_step(WindowContext& context, double step, TimePoint now) {
    SoundShared& sound = *context.sound_shared;
    const float volume = stepped_volume(sound.volume(), step);
    sound.set_volume(volume);
    sound.set_muted(false);
    context.settings.volume = volume;
    context.settings.muted = false;
    mark_dirty(context.dirty_since, now);
    context.shared->set_notice(volume_notice(volume), now);
}

void request_screenshot(WindowContext& context) { context.shared->request_screenshot(); }

} // namespace ls

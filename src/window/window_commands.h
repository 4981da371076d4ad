#pragma once
// The commands that keys and the mouse reach directly besides the window modes:
// the information overlay, mute, the volume step and the screenshot request.
// The context menu calls the same operations. UI thread only.

#include "base/clock.h"
#include "window/window_context.h"

namespace ls {

// Flips the overlay in SharedState and the setting; marks dirty; wakes.
void toggle_info(WindowContext& context, TimePoint now);
// Flips mute in SoundShared and the setting; marks dirty; tells the user the
// volume (now on) or that the sound is off.
void toggle_mute(WindowContext& context, TimePoint now);
// The volume plus step, landed on a multiple of 5 % and held within 0…100 %;
// unmutes, marks dirty and shows the new volume.
void volume_step(WindowContext& context, double step, TimePoint now);
// The volume a step leads to from a volume.
float stepped_volume(float volume, double step);
// The render thread takes the picture at its next present.
void request_screenshot(WindowContext& context);

} // namespace ls

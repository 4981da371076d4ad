#pragma once
// The sound thread ("ton"): plays the capture endpoint that belongs to the
// video device being shown on an output, with at most 40 ms waiting in the
// output buffer. It tries to open the pair every 2 s while none is open (and at
// once after a request that changes source or output), waits up to 50 ms for
// each capture packet while one is open, and retries 0.5 s after a running pair
// fails. Everything it does is published through SoundShared; no sound failure
// ends it.
//
// Requests from the UI thread are answered within 250 ms in every state.

#include "audio/sound_ports.h"
#include "audio/sound_shared.h"
#include "audio/sound_types.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/thread.h"
#include "settings/settings_model.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ls {

// What the sound thread reaches the system through. `main` wires the WASAPI
// adapter; tests wire the simulator and a clock they drive by hand.
struct SoundPlatform {
    std::shared_ptr<SoundSystem> system; // required
    // Monotonic time of the attempt timers.
    std::function<TimePoint()> clock = [] { return now(); };
};

struct SoundStart {
    std::shared_ptr<SoundShared> shared;
    Receiver<SoundRequest> requests;
    std::string video_name;            // device shown at start (empty: none)
    SoundSource source;                // settings audio_source
    std::optional<std::string> output; // settings audio_output; absent = Windows default
};

// Timers of the main loop.
inline constexpr auto sound_attempt_interval = std::chrono::seconds(2);
inline constexpr auto sound_retry_delay = std::chrono::milliseconds(500);
inline constexpr auto sound_idle_wait = std::chrono::milliseconds(250);
inline constexpr auto sound_packet_wait = std::chrono::milliseconds(50);

// Runs the sound loop on the calling thread until a Quit request or until every
// request sender is gone; the pair is closed before it returns.
void run_sound_loop(SoundPlatform platform, SoundStart start);

// Starts the loop on a new thread named "ton".
ThreadStart start_sound_thread(SoundPlatform platform, SoundStart start);

} // namespace ls

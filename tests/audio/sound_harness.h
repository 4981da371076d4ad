#pragma once
// Shared by the sound test programs: a clock moved by hand, and a simulated
// sound stack with one capture endpoint and one output.

#include "audio/sim/sim_sound.h"
#include "base/clock.h"
#include "support/manual_clock.h"

#include <memory>
#include <mutex>
#include <string>

namespace ls::test {

inline constexpr const char* card_capture_id = "{0.0.1.00000000}.{7a1c0e2f-card}";
inline constexpr const char* speakers_id = "{0.0.0.00000000}.{3b9d44aa-speakers}";

// A simulator on a hand-moved clock with the card's input "Digital Audio
// Interface (USB Video)" in `mix` and the output "Lautsprecher (Realtek)".
inline std::shared_ptr<sim::SimSoundSystem> card_system(const std::shared_ptr<ManualClock>& clock,
                                                        MixFormat mix = {2, 48000, true, 32}) {
    auto system = std::make_shared<sim::SimSoundSystem>();
    system->set_clock([clock] { return clock->now(); });
    system->add_endpoint(SoundDirection::Capture, {card_capture_id, "Digital Audio Interface (USB Video)", true, mix});
    system->add_endpoint(SoundDirection::Output, {speakers_id, "Lautsprecher (Realtek)", true, {}});
    return system;
}

} // namespace ls::test

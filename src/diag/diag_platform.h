#pragma once
// What the console modes reach the system through, and how long they measure.
// main wires the Windows adapters; tests wire the simulators and shorter times.

#include "audio/sound_ports.h"
#include "base/clock.h"
#include "capture/magewell_library.h"
#include "capture/media_ports.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace ls::diag {

struct DiagPlatform {
    std::shared_ptr<VideoPlatform> video;     // required
    std::shared_ptr<MagewellLibrary> library; // null: no vendor library
    std::shared_ptr<SoundSystem> sound;       // required
    // The performance-counter frequency the frames' arrival values count in.
    std::int64_t frequency = perf_frequency();
};

struct DiagTimes {
    Duration frames = std::chrono::seconds(5);           // probe: frame measurement
    Duration direct_lead = std::chrono::milliseconds(1500); // comparison: direct route first
    Duration settle = std::chrono::milliseconds(2500);   // then the Windows route settles
    Duration collect = std::chrono::seconds(10);         // frames collected from both
};

// Receives each finished line, its line feed included.
using LineOutput = std::function<void(std::string_view line)>;

} // namespace ls::diag

#pragma once
// The copy step of the sound thread: capture packets into the output buffer,
// never more than 40 ms waiting there, with the volume applied. Runs on the
// sound thread; allocates nothing.

#include "audio/sound_format.h"
#include "audio/sound_ports.h"
#include "audio/sound_shared.h"

#include <cstdint>
#include <optional>

namespace ls {

// The gain of a volume: 0 when muted, otherwise volume² (square law) with the
// volume clamped to 0…1 (a value that is no number counts as 1).
float gain_of(float volume, bool muted);
// Within 0.0001 of 1: samples pass untouched.
bool is_unity_gain(float gain);

// Writes `frames` frames to dst: zeros when src is null or the gain is 0,
// a plain copy at unity gain, otherwise every sample times the gain (integer
// samples clamped to −32768…32767 and truncated toward zero). dst and src
// must not overlap.
void write_frames(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t frames, const SampleFormat& format,
                  float gain);

// What one pump pass moved, added up by the caller when it wants to know.
struct PumpCounters {
    std::uint64_t packets = 0;
    std::uint64_t frames_in = 0;      // frames captured
    std::uint64_t frames_written = 0; // frames given to the output
    std::uint64_t frames_dropped = 0; // captured frames that found no room (oldest of a packet)
    std::uint64_t silent_frames = 0;  // written as silence (null or silent-flagged packets)
};

struct PumpResult {
    bool ok = true;
    Hresult hr = hr_ok;                    // failing call's code when !ok (0: success without a buffer)
    std::optional<std::uint32_t> padding;  // output padding after the pass; absent when it could not be read
};

// Moves every waiting capture packet: n = min(room in the buffer, target −
// padding, packet) frames, the newest n of the packet (older ones dropped),
// silence for a null or silent-flagged packet, and the whole packet released.
// Reads volume and mute once per packet. On a failing call it gives back the
// capture packet it holds and stops with that call's code.
PumpResult pump(SoundStreams& streams, const SoundShared& sound, PumpCounters* counters = nullptr);

// Milliseconds of sound in `padding` frames (0 when unknown).
float buffer_ms_of(std::optional<std::uint32_t> padding, std::uint32_t rate);

} // namespace ls

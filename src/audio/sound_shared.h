#pragma once
// The record the sound thread shares with the UI and render threads: the sound
// status block (written by the sound thread) and the volume and mute values
// (written by the UI thread). Created by the main thread before any worker
// starts and held by std::shared_ptr.
//
// Lock order: the render thread takes the status lock while it holds the state
// lock of SharedState; nothing takes them the other way round.

#include "audio/sound_types.h"
#include "base/guarded.h"
#include "settings/settings_model.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace ls {

// Behind the status lock of SoundShared; only the sound thread writes.
struct SoundStatusBlock {
    std::optional<SoundEndpoint> source; // capture endpoint of the last open attempt
    std::optional<SoundEndpoint> output; // output endpoint that was opened
    SoundStatus status;                  // Starting at creation
    float buffer_ms = 0.0f;              // sound waiting in the output buffer
};

class SoundShared {
public:
    // Main thread, before any worker starts: volume (clamped) and mute from the
    // settings.
    explicit SoundShared(const Settings& settings);
    SoundShared(float volume, bool muted);

    SoundShared(const SoundShared&) = delete;
    SoundShared& operator=(const SoundShared&) = delete;

    // The status lock. The sound thread holds it through a whole open attempt.
    Guarded<SoundStatusBlock, LockNesting::Inner>& status() { return status_; }

    // UI thread writes; the sound thread reads once per packet, the menu reads.
    // No lock.
    float volume() const;
    void set_volume(float volume); // clamped like the start value
    bool muted() const { return muted_.load(std::memory_order_relaxed); }
    void set_muted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }

    // 0.0 to 1.0; a value that is no number gives 1.0, the default volume.
    static float clamp_volume(float volume);

private:
    Guarded<SoundStatusBlock, LockNesting::Inner> status_;
    std::atomic<std::uint32_t> volume_bits_; // float bits; UI thread writes
    std::atomic<bool> muted_;                // UI thread writes
};

} // namespace ls

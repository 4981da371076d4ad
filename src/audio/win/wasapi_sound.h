#pragma once
// The sound port on the Windows audio session interfaces: endpoints through
// IMMDeviceEnumerator, friendly names from the property store, and a shared-
// mode IAudioClient pair (event-driven 10 ms capture, 40 ms output converted
// by the system). main wires this adapter into the sound thread's platform and
// the menu; tests use it under Wine.

#include "base/win/win32.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <oleauto.h>
#include <propidl.h>
#include <propsys.h>

#include "audio/sound_ports.h"

namespace ls::win {

class WasapiSoundSystem final : public SoundSystem {
public:
    // COM in the multithreaded apartment, undone by thread_ending() only when
    // this call took it (a thread already in another apartment stays there).
    void thread_started() override;
    void thread_ending() override;

    std::vector<SoundEndpoint> list_endpoints(SoundDirection direction) override;
    SoundOpened<SoundDevice> device(const std::string& id) override;
    SoundOpened<SoundDevice> default_output() override;
    SoundOpened<SoundStreams> open_streams(SoundDevice& capture, SoundDevice& output) override;
};

// The fields of a mix format the sound code looks at.
MixFormat read_mix_format(const WAVEFORMATEX& format);

} // namespace ls::win

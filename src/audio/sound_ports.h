#pragma once
// Port to the operating system's sound stack (WASAPI on Windows, audio/sim for
// tests): endpoint listing, devices, and one open capture/output stream pair.
// Only the calls the sound code makes.
//
// Threads: SoundSystem may be used by several threads at once (the sound
// thread for its attempts, the UI thread listing endpoints for the menu); each
// brackets its use with thread_started()/thread_ending(). Devices and streams
// belong to the thread that opened them and are used only there.
// Failures are HRESULT values; no exception crosses this port.

#include "audio/sound_format.h"
#include "audio/sound_types.h"
#include "base/hresult.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls {

enum class SoundDirection : std::uint8_t { Capture, Output };

// Codes the sound code itself produces or recognises.
constexpr Hresult hr_not_implemented = hresult(0x80004001); // E_NOTIMPL: unsupported mix format
constexpr Hresult hr_device_invalidated = hresult(0x88890004); // AUDCLNT_E_DEVICE_INVALIDATED
constexpr Hresult hr_not_found = hresult(0x80070490);          // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)

// Result of an open; a success without an object counts as the code 0.
template <class T>
struct SoundOpened {
    Hresult hr = hr_ok;
    std::unique_ptr<T> object; // present on success
};

// Flags of a capture packet (AUDCLNT_BUFFERFLAGS_*).
namespace packet_flag {
constexpr std::uint32_t data_discontinuity = 0x1;
constexpr std::uint32_t silent = 0x2;
constexpr std::uint32_t timestamp_error = 0x4;
} // namespace packet_flag

// A packet lent by the capture client until release_buffer. `data` may be null
// (then the packet counts as silence); it holds `frames` whole frames.
struct CapturePacket {
    const std::uint8_t* data = nullptr;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
};

// The event-driven capture side of an open stream pair.
class CaptureClient {
public:
    virtual ~CaptureClient() = default;
    // Waits up to the timeout for the capture event; true when it fired.
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
    // Frames in the next packet; 0 when none is waiting (GetNextPacketSize).
    virtual Hresult next_packet_size(std::uint32_t& frames) = 0;
    // Lends the next packet (GetBuffer). After a success, release_buffer must
    // follow before the next get_buffer.
    virtual Hresult get_buffer(CapturePacket& out) = 0;
    // Gives the packet back; `frames` is the whole packet (ReleaseBuffer).
    virtual Hresult release_buffer(std::uint32_t frames) = 0;
};

// The output side of an open stream pair.
class RenderClient {
public:
    virtual ~RenderClient() = default;
    // Size of the output buffer in frames (GetBufferSize, read at open).
    virtual std::uint32_t buffer_size() const = 0;
    // Frames written but not yet played (GetCurrentPadding).
    virtual Hresult padding(std::uint32_t& frames) = 0;
    // Lends room for `frames` frames (GetBuffer); at most buffer_size − padding.
    virtual Hresult get_buffer(std::uint32_t frames, std::uint8_t*& data) = 0;
    // Hands `frames` written frames to the device, no flags (ReleaseBuffer).
    virtual Hresult release_buffer(std::uint32_t frames) = 0;
};

// One started capture/output stream pair in the capture's mix format.
// Destroying it closes it: Stop on the capture client, then on the output
// client, the event closed, every interface released.
class SoundStreams {
public:
    virtual ~SoundStreams() = default;
    virtual const SampleFormat& format() const = 0;
    virtual CaptureClient& capture() = 0;
    virtual RenderClient& render() = 0;
};

// An endpoint opened by id or as the default output (IMMDevice).
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // Id and friendly name; empty strings where they cannot be read.
    virtual SoundEndpoint info() = 0;
};

class SoundSystem {
public:
    virtual ~SoundSystem() = default;
    // A thread calls thread_started() before anything else and thread_ending()
    // last (Windows: COM in the multithreaded apartment, then its end). Failures
    // are ignored; later calls fail and say so.
    virtual void thread_started() {}
    virtual void thread_ending() {}
    // Active endpoints of a direction in the system's order. Never fails: any
    // failure gives a shorter or empty list; an unreadable name lists as empty.
    virtual std::vector<SoundEndpoint> list_endpoints(SoundDirection direction) = 0;
    // The endpoint with this id (ids compared byte for byte); fails when it is gone.
    virtual SoundOpened<SoundDevice> device(const std::string& id) = 0;
    // The default output endpoint for the console role.
    virtual SoundOpened<SoundDevice> default_output() = 0;
    // Opens and starts the pair: a shared-mode, event-driven 10 ms capture
    // stream in the capture's mix format (refused by sample_format_of with
    // E_NOTIMPL when it is neither 16-bit integer nor 32-bit float), a 40 ms
    // output stream in the same format converted by the system, 10 ms of
    // silence written ahead, then capture started before output. Any failure
    // releases what was made and returns the failing call's code.
    virtual SoundOpened<SoundStreams> open_streams(SoundDevice& capture, SoundDevice& output) = 0;
};

// The output to play on: the endpoint with `id` when it opens, otherwise (no id,
// or the device is gone) the default output. Fails with the default output's
// code.
SoundOpened<SoundDevice> open_output_device(SoundSystem& system, const std::optional<std::string>& id);

} // namespace ls

#pragma once
// A simulated sound stack behind the sound port: capture and output endpoints
// with ids and names, and stream pairs that run on clocks. The capture side
// produces packets of a chosen size and kind (data, silent-flagged, null) at
// its clock's rate; the output side drains its padding at its own clock's rate,
// so the two clocks can drift apart. Any call can be made to fail, an endpoint
// can be unplugged while it plays, and a mix format can be one the program
// does not take (24-bit integer, say).
//
// It keeps the rules of the real stack so that a faulty pump shows: an output
// buffer asked for more than its free room, a second buffer asked before the
// first is released, a capture packet released with a wrong size all fail,
// and a device that runs dry counts the silence it had to play.
//
// Thread-safe: a test turns knobs while the sound thread uses the port.
// Per-packet calls allocate nothing.

#include "audio/sound_ports.h"
#include "base/clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ls::sim {

// Codes the simulator answers with besides those of the port.
constexpr Hresult hr_buffer_too_large = hresult(0x88890006); // AUDCLNT_E_BUFFER_TOO_LARGE
constexpr Hresult hr_out_of_order = hresult(0x88890007);     // AUDCLNT_E_OUT_OF_ORDER
constexpr Hresult hr_invalid_size = hresult(0x88890011);     // AUDCLNT_E_INVALID_SIZE
constexpr Hresult hr_buffer_empty = hresult(0x08890001);     // AUDCLNT_S_BUFFER_EMPTY (success)

// Every call the sound code can make, for fault injection. Injecting the code 0
// into a call that yields an object (a device, a client, a buffer) makes it
// succeed without yielding it.
enum class SoundCall : std::uint8_t {
    ListCapture,
    ListOutput,
    Device,
    DefaultOutput,
    ActivateCapture,
    GetMixFormat,
    InitializeCapture,
    SetEventHandle,
    ActivateOutput,
    InitializeOutput,
    GetCaptureService,
    GetRenderService,
    GetBufferSize,
    PrefillGetBuffer,
    StartCapture,
    StartOutput,
    NextPacketSize,
    CaptureGetBuffer,
    CaptureReleaseBuffer,
    Padding,
    RenderGetBuffer,
    RenderReleaseBuffer,
    Count_,
};

struct SimEndpoint {
    std::string id;
    std::string name;
    bool name_readable = true;                // false: the friendly name cannot be read
    MixFormat mix{2, 48000, true, 32};        // capture endpoints: the shared-mode mix format
};

enum class PacketKind : std::uint8_t { Data, Silent, Null };

struct CaptureScript {
    std::uint32_t packet_frames = 0;  // 0: rate / 100 (10 ms)
    std::vector<std::uint32_t> sizes; // sizes of successive packets, repeated; empty: packet_frames
    std::vector<PacketKind> pattern;  // kinds of successive packets, repeated; empty: all data
    std::uint32_t queue_packets = 4;  // packets the capture buffer holds; newer ones are lost when full
};

// Content of data packets: frame `frame` of the stream (counted from the
// stream's start), channel `channel`.
std::int16_t int_sample(std::uint64_t frame, std::uint32_t channel);
float float_sample(std::uint64_t frame, std::uint32_t channel);

struct SimStats {
    std::uint64_t threads_started = 0;
    std::uint64_t threads_ended = 0;
    std::uint64_t capture_lists = 0;        // list_endpoints calls for capture endpoints
    std::uint64_t open_attempts = 0;        // open_streams calls
    std::uint64_t streams_opened = 0;
    std::uint64_t streams_live = 0;
    std::uint64_t held_at_close = 0;        // pairs closed while a buffer was lent out
    std::uint64_t capture_packets = 0;      // packets produced by capture clocks
    std::uint64_t capture_lost_frames = 0;  // frames lost because the capture buffer was full
    std::uint64_t output_frames_written = 0;
    std::uint64_t output_underrun_frames = 0; // silence the output played because it ran dry
    std::uint32_t prefill_frames = 0;       // of the last opened pair
    std::uint32_t max_padding = 0;          // largest padding after a write, since the last open
};

class SimSoundSystem : public SoundSystem {
public:
    SimSoundSystem();
    ~SimSoundSystem() override;

    // ---- knobs ----
    // Time of both stream clocks (default: the monotonic clock).
    void set_clock(std::function<TimePoint()> clock);
    void add_endpoint(SoundDirection direction, SimEndpoint endpoint);
    // Unplugs the endpoint: it leaves the lists, and every stream call on it fails
    // with AUDCLNT_E_DEVICE_INVALIDATED.
    void remove_endpoint(const std::string& id);
    // The default output; when absent or unplugged, the first output listed.
    void set_default_output(std::optional<std::string> id);
    // Clock offsets of pairs opened afterwards, in parts per million of the
    // nominal rate (−5000: 0.5 % slow).
    void set_capture_ppm(std::int32_t ppm);
    void set_output_ppm(std::int32_t ppm);
    void set_capture_script(CaptureScript script);
    // Size of the output buffer of pairs opened afterwards; 0: the 40 ms asked
    // for (systems may round up, or a driver may give less).
    void set_output_buffer_frames(std::uint32_t frames);
    // The call fails with `hr` the next `times` times (negative: until cleared).
    void fail(SoundCall call, Hresult hr, int times = -1);
    void clear_failures();

    // ---- observation ----
    SimStats stats();
    // Calls of the last open and close, in order ("ActivateCapture", ...,
    // "StopOutput"), and a thread's end after them.
    std::vector<std::string> calls();
    void clear_calls();
    // Bytes of the last output write, and the padding of the live pair now.
    std::vector<std::uint8_t> last_write();
    std::optional<std::uint32_t> padding_now();
    // Endpoint ids of the live pair (capture, output).
    std::optional<std::pair<std::string, std::string>> live_pair();

    // ---- the port ----
    // Counted in the stats and logged in calls() ("ThreadEnding").
    void thread_started() override;
    void thread_ending() override;
    std::vector<SoundEndpoint> list_endpoints(SoundDirection direction) override;
    SoundOpened<SoundDevice> device(const std::string& id) override;
    SoundOpened<SoundDevice> default_output() override;
    SoundOpened<SoundStreams> open_streams(SoundDevice& capture, SoundDevice& output) override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ls::sim

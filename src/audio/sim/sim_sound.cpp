/*
 * Simulates capture and output streams by arithmetic on elapsed time, with no thread of its own.
 * All shared state sits in one Core behind one mutex, and the devices and streams handed out share
 * ownership of it, so they outlive the SimSoundSystem. open_streams builds a StreamState and
 * starts its clock; later calls go through Core::update, which produces the packets and drains the
 * padding that have come due in the meantime. Stream calls that return a code first ask for an
 * injected fault, then look the endpoint up by id, so an unplugged device shows at the next call.
 */
#include "audio/sim/sim_sound.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace ls::sim {

namespace {

// 128 bits are needed: nanoseconds × rate × a million passes the 64-bit range after about 0.2 s at
// 48000 Hz. The __extension__ keeps pedantic builds quiet about the non-standard type.
__extension__ typedef __int128 Wide;

// Frames a clock of `rate` (offset by `ppm`) has counted after `elapsed`.
std::uint64_t clock_frames(Duration elapsed, std::uint32_t rate, std::int32_t ppm) {
    if (elapsed <= Duration::zero()) return 0;
    const Wide ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    // The divisor is 10^9 ns per second times 10^6 for the ppm scale. 10 ms at 48000 Hz gives 480
    // frames; at −5000 ppm it is 477.6, cut to 477. Callers pass the time since the start, so the
    // cut-off fraction does not add up.
    const Wide frames = ns * rate * (1000000 + static_cast<Wide>(ppm)) / static_cast<Wide>(1000000000000000LL);
    return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

// An injected result for one SoundCall. The code may also be a success, which callers treat
// differently from no fault at all.
struct Fault {
    bool active = false;
    Hresult hr = hr_ok;
    int remaining = 0; // negative: until cleared
};

// The table must follow the order of SoundCall. Its size comes from Count_, so a surplus name does
// not compile, but a forgotten one leaves a null pointer at the end.
const char* call_name(SoundCall call) {
    static constexpr std::array<const char*, static_cast<std::size_t>(SoundCall::Count_)> names = {
        "ListCapture",       "ListOutput",     "Device",           "DefaultOutput",    "ActivateCapture",
        "GetMixFormat",      "InitializeCapture", "SetEventHandle", "ActivateOutput",  "InitializeOutput",
        "GetCaptureService", "GetRenderService", "GetBufferSize",  "PrefillGetBuffer", "StartCapture",
        "StartOutput",       "NextPacketSize", "CaptureGetBuffer", "CaptureReleaseBuffer", "Padding",
        "RenderGetBuffer",   "RenderReleaseBuffer",
    };
    return names[static_cast<std::size_t>(call)];
}

// Describes one filled slot; the sample bytes are in StreamState::slots at the same index.
struct Packet {
    std::uint64_t first_frame = 0;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
    bool null = false;
};

} // namespace

std::int16_t int_sample(std::uint64_t frame, std::uint32_t channel) {
    // A sawtooth that climbs 3 per frame and repeats after 20000 frames, with channels 7 apart, so
    // a dropped, repeated or swapped sample shows. Frame 20001 of channel 1 gives 3 + 7 − 30000 =
    // −29990. The top for channel 0 is 29997, which leaves room for the channel offset within 16
    // bits.
    return static_cast<std::int16_t>(static_cast<std::int32_t>((frame % 20000u) * 3u + channel * 7u) - 30000);
}

float float_sample(std::uint64_t frame, std::uint32_t channel) {
    // Dividing by 2^15 is exact in a float, so the value maps back to the same integer sample.
    return static_cast<float>(int_sample(frame, channel)) / 32768.0f;
}

// One open pair; lives in SimStreams, reached by the core only under its lock.
struct StreamState {
    std::string capture_id;
    std::string output_id;
    SampleFormat format;
    TimePoint start{};
    // Until this is set, update does nothing and neither clock moves.
    bool started = false;
    std::int32_t capture_ppm = 0;
    std::int32_t output_ppm = 0;

    // capture
    std::uint32_t packet_frames = 0;
    // Zero sizes are removed at open; update relies on that to finish its loop.
    std::vector<std::uint32_t> sizes;
    std::vector<PacketKind> pattern;
    std::vector<std::vector<std::uint8_t>> slots; // one per packet the capture buffer holds
    std::vector<Packet> packets;                  // ring over the slots
    // Oldest packet not yet released. A lent packet stays here and stays in count, so producing
    // new ones cannot overwrite it.
    std::size_t head = 0;
    std::size_t count = 0;
    std::uint64_t produced = 0;        // packets
    std::uint64_t produced_frames = 0; // frames in them
    // Set when a packet is lost, and kept until the next stored packet carries the flag.
    bool discontinuity = false;
    bool capture_lent = false;

    // output
    std::uint32_t buffer_size = 0;
    // Never above buffer_size: the prefill is capped to it, and a write adds at most the room that
    // was free when it was lent.
    std::uint32_t padding = 0;
    std::uint64_t device_frames = 0; // played (or run dry) so far
    std::vector<std::uint8_t> write_area;
    bool render_lent = false;
    std::uint32_t render_lent_frames = 0;
};

struct SimSoundSystem::Core {
    std::mutex mutex;
    // Called with the mutex held, so a replacement must not call back into the SimSoundSystem;
    // that would deadlock.
    std::function<TimePoint()> clock = [] { return ls::now(); };
    std::vector<SimEndpoint> capture;
    std::vector<SimEndpoint> output;
    std::optional<std::string> default_output;
    std::int32_t capture_ppm = 0;
    std::int32_t output_ppm = 0;
    CaptureScript script;
    std::uint32_t buffer_frames = 0;
    // One entry per call, indexed by SoundCall; arming a call again replaces its earlier fault.
    std::array<Fault, static_cast<std::size_t>(SoundCall::Count_)> faults{};
    SimStats stats;
    std::vector<std::string> calls;
    std::vector<std::uint8_t> last_write;
    // The pair opened last, not owned. SimStreams clears it on destruction if it still points to
    // its own state.
    StreamState* live = nullptr;

    // Under the lock.
    std::optional<Hresult> fault(SoundCall call) {
        Fault& f = faults[static_cast<std::size_t>(call)];
        if (!f.active) return std::nullopt;
        // The last counted use still returns the code and only then disarms: with 2 the first two
        // calls get it and the third runs normally. A negative count is not touched and so never
        // runs out.
        if (f.remaining > 0 && --f.remaining == 0) f.active = false;
        return f.hr;
    }
    static const SimEndpoint* find(const std::vector<SimEndpoint>& list, const std::string& id) {
        for (const SimEndpoint& e : list) {
            if (e.id == id) return &e;
        }
        return nullptr;
    }
    const SimEndpoint* find_any(const std::string& id) const {
        if (const SimEndpoint* e = find(capture, id)) return e;
        return find(output, id);
    }
    const SimEndpoint* default_output_endpoint() const {
        if (default_output) {
            // A default that was unplugged is not found here and falls through to the first
            // output.
            if (const SimEndpoint* e = find(output, *default_output)) return e;
        }
        return output.empty() ? nullptr : &output.front();
    }

    void fill(StreamState& s, std::size_t slot, const Packet& p, PacketKind kind) {
        std::vector<std::uint8_t>& data = s.slots[slot];
        if (kind == PacketKind::Silent) {
            // What a silent packet's buffer holds is undefined; make copying it audible.
            std::memset(data.data(), 0x5A, data.size());
            return;
        }
        // The slot keeps its old bytes; get_buffer hands out a null pointer instead of them.
        if (kind == PacketKind::Null) return;
        const std::uint32_t channels = s.format.channels;
        std::size_t at = 0;
        // Writes interleaved samples, all channels of a frame together. It cannot run past the
        // slot, since slots are sized at open for the largest packet the script can ask for.
        for (std::uint32_t f = 0; f < p.frames; ++f) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                if (s.format.type == SampleType::Int16) {
                    const std::int16_t v = int_sample(p.first_frame + f, c);
                    std::memcpy(data.data() + at, &v, sizeof v);
                    at += sizeof v;
                } else {
                    const float v = float_sample(p.first_frame + f, c);
                    std::memcpy(data.data() + at, &v, sizeof v);
                    at += sizeof v;
                }
            }
        }
    }

    // Brings both clocks of the pair up to now.
    void update(StreamState& s) {
        // Works from the total time since the start, so calling it often or rarely gives the same
        // packet boundaries. A clock that steps back changes nothing, because both sides act only
        // when their total grows.
        if (!s.started) return;
        const Duration elapsed = clock() - s.start;
        const std::uint64_t captured = clock_frames(elapsed, s.format.rate, s.capture_ppm);
        while (true) {
            const std::uint32_t size = s.sizes.empty() ? s.packet_frames : s.sizes[s.produced % s.sizes.size()];
            // A packet appears only once its last frame is captured. With 480-frame packets at
            // 48000 Hz, 25 ms makes 1200 frames: two packets exist, and the third waits for frame
            // 1440.
            if (s.produced_frames + size > captured) break;
            const PacketKind kind = s.pattern.empty() ? PacketKind::Data : s.pattern[s.produced % s.pattern.size()];
            ++stats.capture_packets;
            // The ring is full, so the new packet is dropped and the queued ones stay. The totals
            // below still advance, so the next stored packet starts after the gap and its sample
            // values jump.
            if (s.count == s.slots.size()) {
                stats.capture_lost_frames += size;
                s.discontinuity = true;
            } else {
                const std::size_t slot = (s.head + s.count) % s.slots.size();
                Packet p;
                p.first_frame = s.produced_frames;
                p.frames = size;
                p.flags = (kind == PacketKind::Silent ? packet_flag::silent : 0u) |
                          (s.discontinuity ? packet_flag::data_discontinuity : 0u);
                p.null = kind == PacketKind::Null;
                fill(s, slot, p, kind);
                s.packets[slot] = p;
                ++s.count;
                s.discontinuity = false;
            }
            ++s.produced;
            s.produced_frames += size;
        }
        const std::uint64_t played = clock_frames(elapsed, s.format.rate, s.output_ppm);
        if (played > s.device_frames) {
            const std::uint64_t demand = played - s.device_frames;
            // Plays what is there and counts the rest as silence: a demand of 480 with 100 frames
            // of padding takes 100 and adds 380 to the underrun.
            const std::uint32_t take = static_cast<std::uint32_t>(std::min<std::uint64_t>(demand, s.padding));
            stats.output_underrun_frames += demand - take;
            s.padding -= take;
            // Moves to the full played count even after an underrun, so frames written later are
            // not used up by time that has already passed.
            s.device_frames = played;
        }
    }
};

namespace {

using Core = SimSoundSystem::Core;

class SimDevice final : public SoundDevice {
public:
    SimDevice(std::shared_ptr<Core> core, std::string id) : core_(std::move(core)), id_(std::move(id)) {}
    SoundEndpoint info() override {
        std::lock_guard lock(core_->mutex);
        const SimEndpoint* e = core_->find_any(id_);
        // An unplugged device still answers with its id, but with an empty name.
        return {id_, e && e->name_readable ? e->name : std::string()};
    }
    const std::string& id() const { return id_; }

private:
    std::shared_ptr<Core> core_;
    std::string id_;
};

class SimCapture final : public CaptureClient {
public:
    SimCapture(Core& core, StreamState& s) : core_(core), s_(s) {}

    bool wait(std::chrono::milliseconds timeout) override {
        // The timeout runs on the real clock even when set_clock replaced the stream clock, so a
        // test clock that stands still cannot hang the wait.
        const auto end = ls::now() + timeout;
        while (true) {
            {
                std::lock_guard lock(core_.mutex);
                // An unplugged endpoint never signals; the caller waits out the timeout and learns
                // of the loss from its next call.
                if (core_.find(core_.capture, s_.capture_id)) {
                    core_.update(s_);
                    if (s_.count > 0) return true;
                }
            }
            if (ls::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Hresult next_packet_size(std::uint32_t& frames) override {
        std::lock_guard lock(core_.mutex);
        frames = 0;
        if (Hresult hr = check(SoundCall::NextPacketSize); failed(hr)) return hr;
        core_.update(s_);
        // A lent packet is still at the head, so its size is reported until it is released.
        frames = s_.count > 0 ? s_.packets[s_.head].frames : 0;
        return hr_ok;
    }
    Hresult get_buffer(CapturePacket& out) override {
        std::lock_guard lock(core_.mutex);
        out = {};
        if (Hresult hr = check(SoundCall::CaptureGetBuffer); failed(hr)) return hr;
        if (s_.capture_lent) return hr_out_of_order;
        core_.update(s_);
        // This code counts as a success, so callers must look at frames or data, which stay zero
        // and null here.
        if (s_.count == 0) return hr_buffer_empty;
        const Packet& p = s_.packets[s_.head];
        // The pointer stays valid after the lock is dropped: slots are not resized while the pair
        // is open, and the head slot is not refilled before its release.
        out.data = p.null ? nullptr : s_.slots[s_.head].data();
        out.frames = p.frames;
        out.flags = p.flags;
        s_.capture_lent = true;
        return hr_ok;
    }
    Hresult release_buffer(std::uint32_t frames) override {
        std::lock_guard lock(core_.mutex);
        if (Hresult hr = check(SoundCall::CaptureReleaseBuffer); failed(hr)) return hr;
        if (!s_.capture_lent) return hr_out_of_order;
        // Zero is accepted as well: it ends the loan but leaves the packet at the head, to be lent
        // again. A wrong size leaves the loan in place.
        if (frames != 0 && frames != s_.packets[s_.head].frames) return hr_invalid_size;
        s_.capture_lent = false;
        if (frames != 0) {
            s_.head = (s_.head + 1) % s_.slots.size();
            --s_.count;
        }
        return hr_ok;
    }

private:
    // Under the lock: an injected fault, or the endpoint gone.
    Hresult check(SoundCall call) {
        if (std::optional<Hresult> hr = core_.fault(call); hr && failed(*hr)) return *hr;
        if (!core_.find(core_.capture, s_.capture_id)) return hr_device_invalidated;
        return hr_ok;
    }
    Core& core_;
    StreamState& s_;
};

class SimRender final : public RenderClient {
public:
    SimRender(Core& core, StreamState& s) : core_(core), s_(s) {}

    // Needs no lock, since the size is fixed before the pair is handed out.
    std::uint32_t buffer_size() const override { return s_.buffer_size; }
    Hresult padding(std::uint32_t& frames) override {
        std::lock_guard lock(core_.mutex);
        frames = 0;
        if (Hresult hr = check(SoundCall::Padding); failed(hr)) return hr;
        core_.update(s_);
        frames = s_.padding;
        return hr_ok;
    }
    Hresult get_buffer(std::uint32_t frames, std::uint8_t*& data) override {
        std::lock_guard lock(core_.mutex);
        data = nullptr;
        // Read directly instead of through check, because an injected success must be told apart
        // from no fault further down.
        const std::optional<Hresult> injected = core_.fault(SoundCall::RenderGetBuffer);
        if (injected && failed(*injected)) return *injected;
        if (!core_.find(core_.output, s_.output_id)) return hr_device_invalidated;
        if (s_.render_lent) return hr_out_of_order;
        // Drains first, so the room counts what has played up to now. With a buffer of 1920 and a
        // padding of 480, up to 1440 frames fit.
        core_.update(s_);
        if (frames > s_.buffer_size - s_.padding) return hr_buffer_too_large;
        s_.render_lent = true;
        s_.render_lent_frames = frames;
        if (!injected) data = s_.write_area.data(); // an injected success lends nothing
        return hr_ok;
    }
    Hresult release_buffer(std::uint32_t frames) override {
        std::lock_guard lock(core_.mutex);
        if (Hresult hr = check(SoundCall::RenderReleaseBuffer); failed(hr)) return hr;
        if (!s_.render_lent) return hr_out_of_order;
        // Fewer frames than were lent are fine; only those given here join the padding.
        if (frames > s_.render_lent_frames) return hr_invalid_size;
        s_.render_lent = false;
        // Must run before the new frames are added. Otherwise they would pay for time that passed
        // before they arrived, and an underrun would go uncounted.
        core_.update(s_);
        s_.padding += frames;
        core_.stats.output_frames_written += frames;
        core_.stats.max_padding = std::max(core_.stats.max_padding, s_.padding);
        const std::size_t bytes = static_cast<std::size_t>(frames) * s_.format.frame_bytes();
        // open_streams reserved room for a full buffer, so this copy does not allocate.
        core_.last_write.assign(s_.write_area.begin(), s_.write_area.begin() + static_cast<std::ptrdiff_t>(bytes));
        return hr_ok;
    }

private:
    Hresult check(SoundCall call) {
        if (std::optional<Hresult> hr = core_.fault(call); hr && failed(*hr)) return *hr;
        if (!core_.find(core_.output, s_.output_id)) return hr_device_invalidated;
        return hr_ok;
    }
    Core& core_;
    StreamState& s_;
};

// Owns one open pair. The two clients hold references into the Core and the state, so both must be
// declared before them, and copying is ruled out.
class SimStreams final : public SoundStreams {
public:
    SimStreams(std::shared_ptr<Core> core, std::unique_ptr<StreamState> state)
        : core_(std::move(core)), state_(std::move(state)), capture_(*core_, *state_), render_(*core_, *state_) {}
    ~SimStreams() override {
        // Clearing the live pointer under the lock keeps padding_now and live_pair from reaching
        // the state, which is freed once this body has ended.
        std::lock_guard lock(core_->mutex);
        if (state_->capture_lent || state_->render_lent) ++core_->stats.held_at_close;
        core_->calls.emplace_back("StopCapture");
        core_->calls.emplace_back("StopOutput");
        --core_->stats.streams_live;
        if (core_->live == state_.get()) core_->live = nullptr;
    }
    SimStreams(const SimStreams&) = delete;
    SimStreams& operator=(const SimStreams&) = delete;

    const SampleFormat& format() const override { return state_->format; }
    CaptureClient& capture() override { return capture_; }
    RenderClient& render() override { return render_; }

private:
    std::shared_ptr<Core> core_;
    std::unique_ptr<StreamState> state_;
    SimCapture capture_;
    SimRender render_;
};

} // namespace

SimSoundSystem::SimSoundSystem() : core_(std::make_shared<Core>()) {}
SimSoundSystem::~SimSoundSystem() = default;

void SimSoundSystem::set_clock(std::function<TimePoint()> clock) {
    std::lock_guard lock(core_->mutex);
    // A running pair keeps the start time it took from the old clock, so set the clock before
    // opening or keep to the same time line.
    core_->clock = std::move(clock);
}

void SimSoundSystem::add_endpoint(SoundDirection direction, SimEndpoint endpoint) {
    std::lock_guard lock(core_->mutex);
    (direction == SoundDirection::Capture ? core_->capture : core_->output).push_back(std::move(endpoint));
}

void SimSoundSystem::remove_endpoint(const std::string& id) {
    std::lock_guard lock(core_->mutex);
    for (auto* list : {&core_->capture, &core_->output}) {
        // Open pairs are not touched; their calls look the id up each time and fail from now on.
        // Adding an endpoint with the same id lets them succeed again.
        std::erase_if(*list, [&](const SimEndpoint& e) { return e.id == id; });
    }
}

void SimSoundSystem::set_default_output(std::optional<std::string> id) {
    std::lock_guard lock(core_->mutex);
    core_->default_output = std::move(id);
}

void SimSoundSystem::set_capture_ppm(std::int32_t ppm) {
    std::lock_guard lock(core_->mutex);
    core_->capture_ppm = ppm;
}

void SimSoundSystem::set_output_ppm(std::int32_t ppm) {
    std::lock_guard lock(core_->mutex);
    core_->output_ppm = ppm;
}

void SimSoundSystem::set_capture_script(CaptureScript script) {
    std::lock_guard lock(core_->mutex);
    core_->script = std::move(script);
}

void SimSoundSystem::set_output_buffer_frames(std::uint32_t frames) {
    std::lock_guard lock(core_->mutex);
    core_->buffer_frames = frames;
}

void SimSoundSystem::fail(SoundCall call, Hresult hr, int times) {
    std::lock_guard lock(core_->mutex);
    // Zero times leaves the call disarmed, which also cancels an earlier fault.
    core_->faults[static_cast<std::size_t>(call)] = Fault{times != 0, hr, times};
}

void SimSoundSystem::clear_failures() {
    std::lock_guard lock(core_->mutex);
    core_->faults = {};
}

SimStats SimSoundSystem::stats() {
    std::lock_guard lock(core_->mutex);
    return core_->stats;
}

std::vector<std::string> SimSoundSystem::calls() {
    std::lock_guard lock(core_->mutex);
    return core_->calls;
}

void SimSoundSystem::clear_calls() {
    std::lock_guard lock(core_->mutex);
    core_->calls.clear();
}

std::vector<std::uint8_t> SimSoundSystem::last_write() {
    std::lock_guard lock(core_->mutex);
    return core_->last_write;
}

std::optional<std::uint32_t> SimSoundSystem::padding_now() {
    std::lock_guard lock(core_->mutex);
    if (!core_->live) return std::nullopt;
    // Reading has side effects: it can produce packets and count underruns, just like a stream
    // call.
    core_->update(*core_->live);
    return core_->live->padding;
}

std::optional<std::pair<std::string, std::string>> SimSoundSystem::live_pair() {
    std::lock_guard lock(core_->mutex);
    if (!core_->live) return std::nullopt;
    return std::make_pair(core_->live->capture_id, core_->live->output_id);
}

void SimSoundSystem::thread_started() {
    std::lock_guard lock(core_->mutex);
    ++core_->stats.threads_started;
}

void SimSoundSystem::thread_ending() {
    std::lock_guard lock(core_->mutex);
    ++core_->stats.threads_ended;
    core_->calls.emplace_back("ThreadEnding");
}

std::vector<SoundEndpoint> SimSoundSystem::list_endpoints(SoundDirection direction) {
    std::lock_guard lock(core_->mutex);
    const bool capture = direction == SoundDirection::Capture;
    if (capture) ++core_->stats.capture_lists;
    std::vector<SoundEndpoint> out;
    // Any injected code, even a success, gives an empty list, as the port has no way to report an
    // error here.
    if (std::optional<Hresult> hr = core_->fault(capture ? SoundCall::ListCapture : SoundCall::ListOutput)) return out;
    for (const SimEndpoint& e : capture ? core_->capture : core_->output) {
        out.push_back({e.id, e.name_readable ? e.name : std::string()});
    }
    return out;
}

SoundOpened<SoundDevice> SimSoundSystem::device(const std::string& id) {
    std::lock_guard lock(core_->mutex);
    if (std::optional<Hresult> hr = core_->fault(SoundCall::Device)) return {*hr, nullptr};
    if (!core_->find_any(id)) return {hr_not_found, nullptr};
    return {hr_ok, std::make_unique<SimDevice>(core_, id)};
}

SoundOpened<SoundDevice> SimSoundSystem::default_output() {
    std::lock_guard lock(core_->mutex);
    if (std::optional<Hresult> hr = core_->fault(SoundCall::DefaultOutput)) return {*hr, nullptr};
    const SimEndpoint* e = core_->default_output_endpoint();
    if (!e) return {hr_not_found, nullptr};
    return {hr_ok, std::make_unique<SimDevice>(core_, e->id)};
}

SoundOpened<SoundStreams> SimSoundSystem::open_streams(SoundDevice& capture, SoundDevice& output) {
    // Only devices of the simulator carry an id it can look up; others get E_INVALIDARG before the
    // attempt is counted.
    auto* cap = dynamic_cast<SimDevice*>(&capture);
    auto* out = dynamic_cast<SimDevice*>(&output);
    if (!cap || !out) return {hresult(0x80070057), nullptr};

    std::lock_guard lock(core_->mutex);
    Core& c = *core_;
    ++c.stats.open_attempts;
    // The log restarts with each attempt, so it also drops the stop entries of the pair closed
    // before.
    c.calls.clear();
    // Each step: logged, then an injected fault (code 0: success without an object).
    auto step = [&](SoundCall call) -> std::optional<Hresult> {
        c.calls.emplace_back(call_name(call));
        return c.fault(call);
    };
    // This call yields an object, so any injected code ends the open, a success included. Steps
    // that test failed() yield none and carry on after an injected success.
    if (auto hr = step(SoundCall::ActivateCapture)) return {*hr, nullptr};
    // The device may have been unplugged since it was opened, so it is looked up again; the same
    // goes for the output below.
    const SimEndpoint* source = Core::find(c.capture, cap->id());
    if (!source) return {hr_device_invalidated, nullptr};
    if (auto hr = step(SoundCall::GetMixFormat); hr && failed(*hr)) return {*hr, nullptr};
    const std::optional<SampleFormat> format = sample_format_of(source->mix);
    if (!format) return {hr_not_implemented, nullptr};
    for (SoundCall call : {SoundCall::InitializeCapture, SoundCall::SetEventHandle}) {
        if (auto hr = step(call); hr && failed(*hr)) return {*hr, nullptr};
    }
    if (auto hr = step(SoundCall::ActivateOutput)) return {*hr, nullptr};
    if (!Core::find(c.output, out->id())) return {hr_device_invalidated, nullptr};
    if (auto hr = step(SoundCall::InitializeOutput); hr && failed(*hr)) return {*hr, nullptr};
    for (SoundCall call : {SoundCall::GetCaptureService, SoundCall::GetRenderService}) {
        if (auto hr = step(call)) return {*hr, nullptr};
    }
    if (auto hr = step(SoundCall::GetBufferSize); hr && failed(*hr)) return {*hr, nullptr};

    auto state = std::make_unique<StreamState>();
    StreamState& s = *state;
    s.capture_id = cap->id();
    s.output_id = out->id();
    s.format = *format;
    s.capture_ppm = c.capture_ppm;
    s.output_ppm = c.output_ppm;
    // At least one frame, even for rates under 100, because a size of zero would keep update
    // looping forever.
    s.packet_frames = c.script.packet_frames ? c.script.packet_frames : std::max(1u, format->rate / 100);
    s.sizes = c.script.sizes;
    std::erase(s.sizes, 0u);
    s.pattern = c.script.pattern;
    // Stereo float at 48000 Hz with default packets gives 480 frames × 8 bytes = 3840 bytes per
    // slot. Allocating for the largest size here keeps the per-packet calls free of allocation.
    const std::uint32_t largest = std::max(s.packet_frames, s.sizes.empty() ? 0u : *std::max_element(s.sizes.begin(), s.sizes.end()));
    // A queue of zero becomes one, since update takes indexes modulo the slot count.
    const std::size_t slots = std::max<std::uint32_t>(1, c.script.queue_packets);
    s.slots.assign(slots, std::vector<std::uint8_t>(static_cast<std::size_t>(largest) * format->frame_bytes()));
    s.packets.assign(slots, Packet{});
    s.buffer_size = c.buffer_frames ? c.buffer_frames : target_frames(format->rate);
    s.write_area.assign(static_cast<std::size_t>(s.buffer_size) * format->frame_bytes(), 0);
    c.last_write.clear();
    c.last_write.reserve(s.write_area.size());

    c.stats.prefill_frames = 0;
    // A failing code here does not end the open; the pair then starts with an empty output.
    if (auto hr = step(SoundCall::PrefillGetBuffer); !hr || succeeded(*hr)) {
        // At 48000 Hz this is 480 of 1920 frames; a buffer set to 256 frames is simply filled.
        s.padding = std::min(prefill_frames(format->rate), s.buffer_size);
        c.stats.prefill_frames = s.padding;
    }
    for (SoundCall call : {SoundCall::StartCapture, SoundCall::StartOutput}) {
        if (auto hr = step(call); hr && failed(*hr)) return {*hr, nullptr};
    }
    // Both clocks count from this one moment, after the last step that can fail. The live pointer
    // and the counters are set only now, so a failed open leaves no pointer to a freed state.
    s.start = c.clock();
    s.started = true;
    c.live = &s;
    ++c.stats.streams_opened;
    ++c.stats.streams_live;
    c.stats.max_padding = s.padding;
    // Moving the pointer does not move the state, so the live pointer set above stays valid.
    return {hr_ok, std::make_unique<SimStreams>(core_, std::move(state))};
}

} // namespace ls::sim

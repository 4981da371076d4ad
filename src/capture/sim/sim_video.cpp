/*
 * Simulates a video capture stack: devices that can be listed, opened as sources and read through
 * readers, with knobs to make the steps fail. The platform, its sources, readers and buffers share
 * one State under a single mutex. An asynchronous reader runs a thread that waits for read_sample
 * to mark a request pending, picks an injected answer, an error or a timed frame, and hands it to
 * the handler with the mutex released. Knobs that affect a waiting reader signal the condition
 * variable so the thread looks again. Calls are recorded in the order they take the mutex.
 */
#include "capture/sim/sim_video.h"

#include "base/thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace ls::sim {

namespace {

// What a native type handed out by a simulated reader remembers about itself.
struct NativeOrigin {
    // Position in the device's type list. native_type stores it and decide_type uses it to find
    // the native type that a possibly modified copy came from.
    std::uint32_t index = 0;
};

// One device with its knobs and running state, guarded by the platform's mutex. An entry may exist
// before the device is added, holding knobs set in advance.
struct DeviceState {
    DeviceSpec spec;
    bool present = true;
    OpenOutcome standing;
    // Used up one per open, ahead of the standing outcome.
    std::deque<OpenOutcome> queued;
    OpenOutcome reader_outcome;
    // Subtypes that are refused when set as a native type, even though native_type still lists
    // them.
    std::vector<Guid> refused_native;
    bool refuse_modified = false;
    // Subtypes the reader's converter can produce for types built from scratch, meaning those
    // without an origin.
    std::vector<Guid> conversions{subtype::nv12, subtype::yuy2, subtype::rgb32};
    bool current_type_fails = false;
    // Scripted answers. They go out before regular frames and also get through while the device is
    // stalled.
    std::deque<Answer> injected;
    Hresult read_sample_hr = hr_ok;
    bool stalled = false;
    // Supplies the sequence number of the next sample, so the first one is 0. It belongs to the
    // device and not to the reader, so numbering continues when a new reader is opened.
    std::uint64_t delivered = 0;
};

bool contains(const std::vector<Guid>& list, const std::optional<Guid>& g) {
    return g && std::find(list.begin(), list.end(), *g) != list.end();
}

// The pitch a device that scales uses for a native type set at another size:
// packed rows of the new width, in the native type's row order; none when the
// native type states no stride.
std::optional<std::int32_t> resized_stride(const MediaType& native, const MediaType& resized) {
    if (!native.default_stride || !resized.subtype || !resized.frame_size) return std::nullopt;
    const std::optional<PixelFormat> format = output_format(*resized.subtype);
    if (!format) return std::nullopt;
    // A height of 1 is enough because only the row length is wanted. An RGB32 type resized to 640
    // pixels gives 2560, or -2560 when the native type is bottom-up.
    const auto row = static_cast<std::int32_t>(plane_layout(*format, high_half(*resized.frame_size), 1).luma_row);
    return *native.default_stride < 0 ? -row : row;
}

} // namespace

// Held by shared_ptr from the platform and the objects it hands out, so sources, readers and
// buffers can outlive the platform object.
struct SimVideoPlatform::State {
    std::mutex mutex;
    std::condition_variable changed; // any knob or request changed: readers look again
    std::vector<DeviceState> devices;
    bool enumeration_fails = false;
    double time_scale = 1.0;
    // Replaces the time stamped on recorded calls; frame pacing keeps using now(). It runs with
    // the mutex held, so it must not call back into the platform.
    std::function<TimePoint()> clock;
    std::vector<Call> calls;
    std::size_t live_sources = 0;
    std::size_t live_readers = 0;
    std::size_t left_locked = 0;
    int started = 0;
    int ended = 0;
    std::vector<std::string> thread_names;

    // The pointer is good only while the mutex stays held and no device is added or removed,
    // because the entries live in a vector. Look the device up again after each wait or unlock.
    DeviceState* find(const std::string& link) {
        for (auto& d : devices)
            if (d.spec.link == link) return &d;
        return nullptr;
    }
    // Creates a placeholder for an unknown link so knobs can be set ahead of add_device. The
    // push_back may move the other entries, which invalidates pointers obtained earlier.
    DeviceState& must_find(const std::string& link) {
        if (DeviceState* d = find(link)) return *d;
        devices.push_back(DeviceState{});
        devices.back().spec.link = link;
        devices.back().present = false; // a knob for a device not yet added
        return devices.back();
    }
    TimePoint stamp() const { return clock ? clock() : now(); }
    // Caller holds the mutex.
    void record(Call call) {
        call.when = stamp();
        calls.push_back(std::move(call));
    }
};

namespace {

using State = SimVideoPlatform::State;

// Owns a sample's memory and counts its open locks. The count has no mutex of its own, so one
// buffer is meant to be locked and unlocked by one thread at a time.
class SimBuffer final : public MediaBuffer {
public:
    SimBuffer(std::shared_ptr<State> state, SampleMemory memory, const SimBufferLayout& layout)
        : state_(std::move(state)), memory_(std::move(memory)), two_d_(layout.two_d), lock_hr_(layout.lock_hr) {}
    // A buffer destroyed with locks outstanding is counted once, however many there were. This
    // takes the state mutex, so a sample must not be destroyed while that mutex is held.
    ~SimBuffer() override {
        if (locks_ != 0) {
            std::lock_guard lock(state_->mutex);
            ++state_->left_locked;
        }
    }
    bool has_2d() const override { return two_d_; }
    Hresult lock_2d(Locked2D& out) override {
        if (!two_d_) return hresult(0x80004002); // E_NOINTERFACE
        if (failed(lock_hr_)) return lock_hr_;
        out.start = memory_.bytes.data();
        out.length = memory_.bytes.size();
        // A truncated sample can end before its top row. Four bottom-up rows of 16 bytes have
        // first_row 48; with 24 bytes cut the length is 40, and the pointer stops at the end of
        // the buffer.
        out.first_row = out.start + std::min(memory_.first_row, out.length);
        out.pitch = memory_.pitch;
        ++locks_;
        return hr_ok;
    }
    void unlock_2d() override { --locks_; }
    // Works on 2D buffers too, but reports no pitch or row order, so the reader of the data has to
    // take those from the media type.
    Hresult lock(LockedPlain& out) override {
        if (failed(lock_hr_)) return lock_hr_;
        out.data = memory_.bytes.data();
        out.length = memory_.bytes.size();
        ++locks_;
        return hr_ok;
    }
    void unlock() override { --locks_; }

private:
    std::shared_ptr<State> state_;
    SampleMemory memory_;
    bool two_d_;
    Hresult lock_hr_;
    int locks_ = 0;
};

// Holds the buffer by value, so the pointer from contiguous_buffer is valid only as long as the
// sample itself.
class SimSample final : public MediaSample {
public:
    SimSample(std::shared_ptr<State> state, SampleMemory memory, const SimBufferLayout& layout)
        : layout_(layout), buffer_(std::move(state), std::move(memory), layout) {}
    std::optional<std::uint32_t> interlaced_attr() const override { return layout_.interlaced_attr; }
    std::optional<std::uint32_t> bottom_field_first_attr() const override { return layout_.bottom_field_first_attr; }
    MediaBuffer* contiguous_buffer() override { return layout_.no_buffer ? nullptr : &buffer_; }

private:
    SimBufferLayout layout_;
    SimBuffer buffer_;
};

// Derives from enable_shared_from_this because create_reader receives a plain reference but has to
// keep the source alive for its reader.
class SimSource final : public MediaSource, public std::enable_shared_from_this<SimSource> {
public:
    SimSource(std::shared_ptr<State> state, std::string link) : state_(std::move(state)), link_(std::move(link)) {}
    ~SimSource() override {
        // The last reference must be dropped without the state mutex held, since the mutex is not
        // recursive.
        std::lock_guard lock(state_->mutex);
        --state_->live_sources;
    }
    Hresult shutdown() override {
        std::lock_guard lock(state_->mutex);
        // The first call succeeds and later ones report hr_shutdown; both are recorded. The flag
        // is never cleared, so a source that was shut down has to be opened anew.
        const Hresult hr = shut_ ? hr_shutdown : hr_ok;
        shut_ = true;
        Call call;
        call.link = link_;
        call.kind = CallKind::Shutdown;
        call.hr = hr;
        state_->record(std::move(call));
        state_->changed.notify_all();
        return hr;
    }
    const std::string& link() const { return link_; }
    bool shut() const { return shut_; } // caller holds the state mutex

private:
    std::shared_ptr<State> state_;
    std::string link_;
    bool shut_ = false; // guarded by the state mutex
};

// The part of a reader its delivery thread keeps alive.
struct ReaderCore {
    // The core owns the source, so a source lives at least as long as a reader or delivery thread
    // that uses it.
    std::shared_ptr<State> state;
    std::shared_ptr<SimSource> source;
    std::shared_ptr<ReadSampleHandler> handler; // null: synchronous reader
    std::string link;
    // Guarded by the state mutex.
    MediaType current;
    // The row pitch of plain buffers as the device really writes them. It is
    // the current type's stride, except after a native type was set at another
    // size: the device then packs the rows of the new size, whatever stride the
    // type still states.
    std::optional<std::int32_t> device_stride;
    // At most one request is outstanding. read_sample sets the flag; the delivery thread clears it
    // when it settles on an answer, and flush clears it to drop the request.
    bool pending = false;
    bool stopping = false;
    // The time the previous frame was due, or the reader's creation time before the first frame.
    TimePoint last_frame{};

    // A missing rate, or one with a zero half, counts as 30 frames per second. 30000/1001 at scale
    // 1 gives about 33.4 ms, and at scale 10 about 3.3 ms. The lower limit on the scale avoids a
    // division by zero: scale 0 behaves as 0.001, or about 33 seconds per frame at 30 fps.
    Duration period() const {
        double rate = 30.0;
        if (current.frame_rate && low_half(*current.frame_rate) != 0 && high_half(*current.frame_rate) != 0)
            rate = static_cast<double>(high_half(*current.frame_rate)) / low_half(*current.frame_rate);
        const double seconds = 1.0 / (rate * std::max(state->time_scale, 1e-3));
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    }

    // Runs on the reader's thread, one answer per pass. The mutex is held except during waits, the
    // painter and the handler call. A pass that only finds changed conditions starts over with the
    // request still pending.
    void deliver_loop() {
        std::unique_lock lock(state->mutex);
        while (true) {
            state->changed.wait(lock, [&] { return stopping || pending; });
            if (stopping) return;
            DeviceState* dev = state->find(link);
            Answer answer;
            bool frame = false;
            // The order of these branches sets the priority: a missing device comes before a shut
            // source, then injected answers, then a stall, and a regular frame last.
            if (dev == nullptr || !dev->present) {
                answer = Answer::error(hr_device_invalidated);
            } else if (source->shut()) {
                answer = Answer::error(hr_shutdown);
            } else if (!dev->injected.empty()) {
                answer = std::move(dev->injected.front());
                dev->injected.pop_front();
            } else if (dev->stalled) {
                // Taken, never answered, until the knob is turned back.
                state->changed.wait(lock, [&] {
                    // Looked up afresh on every wake-up, because adding or removing a device may
                    // have moved or erased the entry that dev points to.
                    DeviceState* d = state->find(link);
                    return stopping || !pending || d == nullptr || !d->present || !d->stalled || !d->injected.empty();
                });
                // The request is not consumed here. The next pass answers it under the new
                // conditions, or goes back to waiting if a flush dropped it.
                continue;
            } else {
                // Frames are spaced by the period but missed ones are not made up. With a 33 ms
                // period and the last frame at 0, a request at 10 ms is due at 33 ms; one at 50 ms
                // is due at once, and the next period counts from 50.
                const TimePoint due = std::max(last_frame + period(), now());
                // wait_until returns the predicate's value, so true means something changed before
                // the frame was due and false means the due time was reached undisturbed.
                const bool interrupted = state->changed.wait_until(lock, due, [&] {
                    DeviceState* d = state->find(link);
                    return stopping || !pending || d == nullptr || !d->present || d->stalled ||
                           !d->injected.empty();
                });
                if (interrupted) continue; // look again at what changed
                last_frame = due;
                frame = true;
            }
            // Cleared before the handler runs, so the handler can ask for the next sample from
            // inside its callback. A flush from here on no longer stops this answer.
            pending = false;
            // The new type takes effect before the sample is built, so a sample in the same answer
            // is already laid out in the new format.
            if (answer.new_type) {
                current = *answer.new_type;
                device_stride = current.default_stride;
                answer.flags |= stream_flag::current_media_type_changed;
            }
            std::optional<SimSample> sample;
            // An injected answer carries a sample only if it asks for one and its status is a
            // success; error answers do not use up a sequence number.
            if ((frame || answer.sample) && succeeded(answer.status) && dev != nullptr) {
                const auto sequence = static_cast<std::uint32_t>(dev->delivered++);
                // The buffer is laid out with the pitch the device really uses, while current
                // keeps the stride the type states.
                MediaType written = current;
                written.default_stride = device_stride;
                // Copied because dev may no longer point at the device once the mutex is released
                // for the painter. Nothing after that point uses dev.
                const SimBufferLayout layout = dev->spec.layout;
                std::vector<std::uint8_t> picture;
                if (dev->spec.picture) {
                    // The test's painter may take its time; the device may go meanwhile.
                    auto paint = dev->spec.picture;
                    lock.unlock();
                    picture = paint(written, sequence, now());
                    lock.lock();
                }
                // If there is no painter, or it returns nothing, the picture is empty and
                // lay_out_sample falls back to the numbered test pattern.
                sample.emplace(state, lay_out_sample(written, layout, sequence, std::move(picture)), layout);
            }
            // The mutex is released for the callback, so the handler may call the reader or the
            // platform, and may even drop the last reference to the reader. The thread's own
            // reference to the core keeps this loop's data alive in that case.
            std::shared_ptr<ReadSampleHandler> h = handler;
            lock.unlock();
            // The sample is a local object, so the pointer passed to the handler is valid only
            // until the callback returns.
            h->on_read_sample(answer.status, 0, answer.flags, sample ? &*sample : nullptr);
            // Destroyed before the mutex is taken again, because the buffer's destructor locks it
            // when a lock was left open.
            sample.reset();
            h.reset();
            lock.lock();
        }
    }
};

// The handle given to the program. With a handler it owns a delivery thread; without one it serves
// for listing and setting types, and read_sample is refused.
class SimReader final : public SourceReader {
public:
    explicit SimReader(std::shared_ptr<ReaderCore> core) : core_(std::move(core)) {
        // The thread captures the core and not this, so it can go on after the reader object is
        // gone.
        if (core_->handler) worker_ = std::thread([c = core_] { c->deliver_loop(); });
    }
    // The stop flag is set under the mutex so the waiting thread cannot miss it. Joining happens
    // after the mutex is released, because the thread needs it to wake up and leave its loop.
    ~SimReader() override {
        State& st = *core_->state;
        {
            std::lock_guard lock(st.mutex);
            core_->stopping = true;
            --st.live_readers;
        }
        st.changed.notify_all();
        if (worker_.joinable()) {
            // Released from inside its own answer: let the thread finish by itself.
            if (worker_.get_id() == std::this_thread::get_id())
                worker_.detach();
            else
                worker_.join();
        }
    }

    // Returns a copy of the listed type tagged with its index. That tag makes set_current_type
    // treat the type as native, even after the caller has changed its size or rate.
    TypeLookup native_type(std::uint32_t index) override {
        std::lock_guard lock(core_->state->mutex);
        DeviceState* dev = core_->state->find(core_->link);
        TypeLookup lookup;
        if (dev == nullptr || !dev->present) {
            lookup.hr = hr_device_invalidated;
        } else if (core_->source->shut()) {
            lookup.hr = hr_shutdown;
        } else if (index >= dev->spec.types.size()) {
            lookup.hr = hr_no_more_types;
        } else {
            lookup.type = dev->spec.types[index];
            auto origin = std::make_shared<NativeOrigin>();
            origin->index = index;
            lookup.type->origin = std::move(origin);
        }
        return lookup;
    }

    TypeSet set_current_type(const MediaType& type) override {
        State& st = *core_->state;
        std::lock_guard lock(st.mutex);
        // A refused type leaves the current type and the device's stride as they were, and the
        // refusal is recorded along with its result.
        const Hresult hr = decide_type(type);
        Call call;
        call.link = core_->link;
        call.kind = CallKind::SetType;
        call.hr = hr;
        call.type = type;
        st.record(std::move(call));
        return {hr, true};
    }

    std::optional<MediaType> current_type() override {
        std::lock_guard lock(core_->state->mutex);
        // Depends on the source alone: an unplugged device still reports its last type until the
        // source is shut down.
        if (core_->source->shut()) return std::nullopt;
        return core_->current;
    }

    // The selection is recorded but does not influence which samples are delivered.
    Hresult select_stream(StreamId stream, bool selected) override {
        std::lock_guard lock(core_->state->mutex);
        const Hresult hr = core_->source->shut() ? hr_shutdown : hr_ok;
        Call call;
        call.link = core_->link;
        call.kind = CallKind::SelectStream;
        call.hr = hr;
        call.stream = stream;
        call.selected = selected;
        core_->state->record(std::move(call));
        return hr;
    }

    // Returns at once; the sample or error arrives later through the handler. An unplugged device
    // is not rejected here, so its request is accepted and then answered with
    // hr_device_invalidated. A second request before the first is answered gets hr_not_accepting.
    Hresult read_sample() override {
        State& st = *core_->state;
        Hresult hr = hr_ok;
        {
            std::lock_guard lock(st.mutex);
            DeviceState* dev = st.find(core_->link);
            if (!core_->handler)
                hr = hr_invalid_arg; // synchronous readers are for listing only
            else if (dev != nullptr && failed(dev->read_sample_hr))
                hr = dev->read_sample_hr;
            else if (core_->source->shut())
                hr = hr_shutdown;
            else if (core_->pending)
                hr = hr_not_accepting;
            else
                core_->pending = true;
            Call call;
            call.link = core_->link;
            call.kind = CallKind::ReadSample;
            call.hr = hr;
            st.record(std::move(call));
        }
        // Signalled after the mutex is released, so the woken thread does not run straight into a
        // held lock.
        st.changed.notify_all();
        return hr;
    }

    // Returns without waiting for a handler call in progress, and the handler is not told about
    // the dropped request.
    Hresult flush() override {
        State& st = *core_->state;
        {
            std::lock_guard lock(st.mutex);
            core_->pending = false; // a pending request is dropped unanswered
            Call call;
            call.link = core_->link;
            call.kind = CallKind::Flush;
            st.record(std::move(call));
        }
        st.changed.notify_all();
        return hr_ok;
    }

private:
    // Caller holds the state mutex.
    Hresult decide_type(const MediaType& type) {
        // Both kinds of type pass through these checks first. current and device_stride are
        // written only after the last check of a branch has passed, so a refusal changes nothing.
        DeviceState* dev = core_->state->find(core_->link);
        if (dev == nullptr || !dev->present) return hr_device_invalidated;
        if (core_->source->shut()) return hr_shutdown;
        if (dev->current_type_fails) return hr_invalid_media_type;
        if (type.origin) {
            // The cast assumes the origin was made by native_type. The index is checked again
            // because set_types may have shortened the list since then.
            const auto* origin = static_cast<const NativeOrigin*>(type.origin.get());
            if (origin->index >= dev->spec.types.size()) return hr_invalid_arg;
            const MediaType& native = dev->spec.types[origin->index];
            // A native type may be set with another size or rate, but not with another subtype.
            if (type.subtype != native.subtype) return hr_invalid_media_type;
            if (contains(dev->refused_native, type.subtype)) return hr_invalid_media_type;
            if (dev->refuse_modified && (type.frame_size != native.frame_size || type.frame_rate != native.frame_rate))
                return hr_invalid_media_type;
            core_->current = type;
            // For a top-down NV12 type of 1920x1080 with stride 1920 that is set at 1280x720,
            // current still states 1920 while the device writes rows of 1280 bytes.
            core_->device_stride =
                type.frame_size == native.frame_size ? type.default_stride : resized_stride(native, type);
            return hr_ok;
        }
        // Built from scratch: the reader's converter, at the size asked for and
        // the rate of the native type in effect.
        if (type.major_type != media_type_video || !type.frame_size) return hr_invalid_media_type;
        if (!contains(dev->conversions, type.subtype)) return hr_invalid_media_type;
        // Starting from the current type carries over its frame rate and colour attributes; a rate
        // in the requested type is ignored. Clearing the stride makes plain buffers packed, and
        // clearing the origin marks the result as no longer native.
        MediaType converted = core_->current;
        converted.subtype = type.subtype;
        converted.frame_size = type.frame_size;
        converted.default_stride.reset();
        converted.origin.reset();
        core_->current = std::move(converted);
        core_->device_stride.reset();
        return hr_ok;
    }

    std::shared_ptr<ReaderCore> core_;
    std::thread worker_;
};

// Readers have a single fixed outcome. Opens take the queued outcomes in order and return to the
// standing one when the queue is empty.
OpenOutcome next_outcome(DeviceState& dev, bool reader) {
    if (reader) return dev.reader_outcome;
    if (!dev.queued.empty()) {
        OpenOutcome o = dev.queued.front();
        dev.queued.pop_front();
        return o;
    }
    return dev.standing;
}

} // namespace

MediaType video_type(const Guid& sub, std::uint32_t width, std::uint32_t height, std::uint32_t fps_num,
                     std::uint32_t fps_den, const TypeOptions& options) {
    MediaType t;
    t.major_type = media_type_video;
    t.subtype = sub;
    t.frame_size = pack_pair(width, height);
    // Passing 0 for both numbers leaves the frame rate unset, which is different from a rate of
    // 0/0. Readers then pace such a type at 30 frames per second.
    if (fps_num != 0 || fps_den != 0) t.frame_rate = pack_pair(fps_num, fps_den);
    t.transfer_function = options.transfer;
    t.yuv_matrix = options.matrix;
    t.primaries = options.primaries;
    t.nominal_range = options.range;
    t.interlace_mode = options.interlace;
    t.default_stride = options.stride;
    t.sample_size = options.sample_size;
    if (options.pixel_aspect) t.pixel_aspect = pack_pair(options.pixel_aspect->num, options.pixel_aspect->den);
    return t;
}

SimVideoPlatform::SimVideoPlatform() : state_(std::make_shared<State>()) {}
SimVideoPlatform::~SimVideoPlatform() = default;

void SimVideoPlatform::add_device(DeviceSpec device) {
    std::lock_guard lock(state_->mutex);
    // A known link has its spec replaced and becomes present, while its sample count carries on.
    if (DeviceState* d = state_->find(device.link)) {
        // Knobs set before the device was added stay.
        d->spec = std::move(device);
        d->present = true;
    } else {
        DeviceState d2;
        d2.spec = std::move(device);
        state_->devices.push_back(std::move(d2));
    }
    state_->changed.notify_all();
}

// Forgets the device together with its knobs and sample count, unlike set_present(false), which
// keeps them. A reader waiting on it wakes up and answers with hr_device_invalidated.
void SimVideoPlatform::remove_device(const std::string& link) {
    std::lock_guard lock(state_->mutex);
    auto& ds = state_->devices;
    ds.erase(std::remove_if(ds.begin(), ds.end(), [&](const DeviceState& d) { return d.spec.link == link; }),
             ds.end());
    state_->changed.notify_all();
}

void SimVideoPlatform::set_present(const std::string& link, bool present) {
    std::lock_guard lock(state_->mutex);
    DeviceState& dev = state_->must_find(link);
    dev.present = present;
    // A device plugged in again starts a stream afresh: answers meant for the
    // stream that was cut off are not played to the next one.
    if (!present) dev.injected.clear();
    state_->changed.notify_all();
}

// Affects later lookups and type changes; an open reader keeps the current type it already has.
void SimVideoPlatform::set_types(const std::string& link, std::vector<MediaType> types) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).spec.types = std::move(types);
}

void SimVideoPlatform::set_layout(const std::string& link, SimBufferLayout layout) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).spec.layout = layout;
}

void SimVideoPlatform::set_enumeration_fails(bool fails) {
    std::lock_guard lock(state_->mutex);
    state_->enumeration_fails = fails;
}

void SimVideoPlatform::set_open_outcome(const std::string& link, OpenOutcome outcome) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).standing = outcome;
}

// Appends to outcomes still waiting, so repeated calls build one longer script.
void SimVideoPlatform::queue_open_outcomes(const std::string& link, std::vector<OpenOutcome> outcomes) {
    std::lock_guard lock(state_->mutex);
    auto& q = state_->must_find(link).queued;
    q.insert(q.end(), outcomes.begin(), outcomes.end());
}

void SimVideoPlatform::set_reader_outcome(const std::string& link, OpenOutcome outcome) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).reader_outcome = outcome;
}

void SimVideoPlatform::set_refused_native(const std::string& link, std::vector<Guid> subtypes) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).refused_native = std::move(subtypes);
}

void SimVideoPlatform::set_refuse_modified(const std::string& link, bool refuse) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).refuse_modified = refuse;
}

void SimVideoPlatform::set_conversions(const std::string& link, std::vector<Guid> subtypes) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).conversions = std::move(subtypes);
}

void SimVideoPlatform::set_current_type_fails(const std::string& link, bool fails) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).current_type_fails = fails;
}

void SimVideoPlatform::inject(const std::string& link, Answer answer) {
    std::lock_guard lock(state_->mutex);
    // An unknown link gets a placeholder that is not present, so an answer injected before
    // add_device is dropped.
    DeviceState& dev = state_->must_find(link);
    if (!dev.present) return; // nothing streams from an unplugged device
    dev.injected.push_back(std::move(answer));
    state_->changed.notify_all();
}

// The failure comes back directly from read_sample and not through the handler. A request accepted
// earlier is still answered.
void SimVideoPlatform::set_read_sample_hr(const std::string& link, Hresult hr) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).read_sample_hr = hr;
}

void SimVideoPlatform::set_stalled(const std::string& link, bool stalled) {
    std::lock_guard lock(state_->mutex);
    state_->must_find(link).stalled = stalled;
    state_->changed.notify_all();
}

// A frame already being waited for keeps its due time; the new scale counts from the next period
// calculated.
void SimVideoPlatform::set_time_scale(double scale) {
    std::lock_guard lock(state_->mutex);
    state_->time_scale = scale;
    state_->changed.notify_all();
}

void SimVideoPlatform::set_clock(std::function<TimePoint()> clock) {
    std::lock_guard lock(state_->mutex);
    state_->clock = std::move(clock);
}

std::vector<Call> SimVideoPlatform::calls() {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

std::vector<Call> SimVideoPlatform::calls(const std::string& link, CallKind kind) {
    std::lock_guard lock(state_->mutex);
    std::vector<Call> out;
    for (const Call& c : state_->calls)
        if (c.link == link && c.kind == kind) out.push_back(c);
    return out;
}

// Takes no lock of its own because calls() locks the mutex, which is not recursive. Failed opens
// are included.
std::vector<TimePoint> SimVideoPlatform::open_attempts(const std::string& link) {
    std::vector<TimePoint> out;
    for (const Call& c : calls(link, CallKind::Open)) out.push_back(c.when);
    return out;
}

std::size_t SimVideoPlatform::live_sources() {
    std::lock_guard lock(state_->mutex);
    return state_->live_sources;
}

std::size_t SimVideoPlatform::live_readers() {
    std::lock_guard lock(state_->mutex);
    return state_->live_readers;
}

std::uint64_t SimVideoPlatform::samples_delivered(const std::string& link) {
    std::lock_guard lock(state_->mutex);
    const DeviceState* d = state_->find(link);
    return d ? d->delivered : 0;
}

int SimVideoPlatform::threads_started() {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

int SimVideoPlatform::threads_ended() {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

std::size_t SimVideoPlatform::buffers_left_locked() {
    std::lock_guard lock(state_->mutex);
    return state_->left_locked;
}

void SimVideoPlatform::clear_calls() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
}

// Must be called on the thread that is starting, because the name is read from the current thread.
void SimVideoPlatform::thread_started() {
    std::string name = current_thread_name();
    std::lock_guard lock(state_->mutex);
    ++state_->started;
    state_->thread_names.push_back(std::move(name));
}

std::vector<std::string> SimVideoPlatform::started_thread_names() {
    std::lock_guard lock(state_->mutex);
    return state_->thread_names;
}

void SimVideoPlatform::thread_ending() {
    std::lock_guard lock(state_->mutex);
    ++state_->ended;
}

// A failed enumeration looks the same as having no devices: both give an empty list.
std::vector<CaptureDevice> SimVideoPlatform::list_devices() {
    std::lock_guard lock(state_->mutex);
    std::vector<CaptureDevice> out;
    if (state_->enumeration_fails) return out;
    for (const DeviceState& d : state_->devices)
        if (d.present) out.push_back({d.spec.name, d.spec.link});
    return out;
}

// Attempts are recorded whether or not they succeed. The NullObject outcome reports success
// without an object, so a caller has to test both the result code and the pointer.
Opened<MediaSource> SimVideoPlatform::open_source(const std::string& link) {
    std::lock_guard lock(state_->mutex);
    Opened<MediaSource> result;
    DeviceState* dev = state_->find(link);
    if (dev == nullptr || !dev->present) {
        result.hr = hr_device_invalidated;
    } else {
        const OpenOutcome o = next_outcome(*dev, false);
        switch (o.kind) {
        case OpenOutcome::Kind::Success:
            result.object = std::make_shared<SimSource>(state_, link);
            ++state_->live_sources;
            break;
        case OpenOutcome::Kind::Fail: result.hr = o.hr; break;
        case OpenOutcome::Kind::NullObject: result.hr = hr_ok; break;
        case OpenOutcome::Kind::AttrsFailed:
            result.hr = hr_out_of_memory;
            result.attrs_failed = true;
            break;
        }
    }
    Call call;
    call.link = link;
    call.kind = CallKind::Open;
    call.hr = result.hr;
    state_->record(std::move(call));
    return result;
}

Opened<SourceReader> SimVideoPlatform::create_reader(MediaSource& source, std::shared_ptr<ReadSampleHandler> handler) {
    // A source of another implementation fails this cast and is refused with hr_invalid_arg; the
    // call is then recorded without a link.
    auto* sim_source = dynamic_cast<SimSource*>(&source);
    std::lock_guard lock(state_->mutex);
    Opened<SourceReader> result;
    Call call;
    call.kind = CallKind::CreateReader;
    call.asynchronous = handler != nullptr;
    if (sim_source == nullptr) {
        result.hr = hr_invalid_arg;
    } else {
        call.link = sim_source->link();
        DeviceState* dev = state_->find(sim_source->link());
        if (sim_source->shut()) {
            result.hr = hr_shutdown;
        } else if (dev == nullptr || !dev->present) {
            result.hr = hr_device_invalidated;
        } else {
            const OpenOutcome o = next_outcome(*dev, true);
            switch (o.kind) {
            case OpenOutcome::Kind::Success: {
                auto core = std::make_shared<ReaderCore>();
                core->state = state_;
                core->source = sim_source->shared_from_this();
                core->handler = std::move(handler);
                core->link = sim_source->link();
                // A new reader starts with the first listed type. It is copied without the origin
                // tag that native_type would add. A device with no types leaves an empty media
                // type.
                if (!dev->spec.types.empty()) core->current = dev->spec.types.front();
                core->device_stride = core->current.default_stride;
                // The first frame is therefore due one period after the reader was created, not
                // immediately.
                core->last_frame = now();
                ++state_->live_readers;
                // The constructor starts the delivery thread while the mutex is still held here,
                // so the thread cannot enter its loop's wait or answer before this call has been
                // recorded.
                result.object = std::make_shared<SimReader>(std::move(core));
                break;
            }
            case OpenOutcome::Kind::Fail: result.hr = o.hr; break;
            case OpenOutcome::Kind::NullObject: result.hr = hr_ok; break;
            case OpenOutcome::Kind::AttrsFailed:
                result.hr = hr_out_of_memory;
                result.attrs_failed = true;
                break;
            }
        }
    }
    call.hr = result.hr;
    state_->record(std::move(call));
    return result;
}

} // namespace ls::sim

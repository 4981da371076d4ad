#include "capture/sim/sim_card.h"

#include "base/event.h"
#include "base/thread.h"
#include "base/utf.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace ls::sim {

namespace {

using SteadyClock = std::chrono::steady_clock;
using Time = SteadyClock::time_point;
using Nanos = std::chrono::nanoseconds;

constexpr std::uint32_t fourcc_nv12 = 0x3231564E; // "NV12"
constexpr std::uint32_t fourcc_p010 = 0x30313050; // "P010"
constexpr int frame_buffers = 4;                  // the card's ring of frame buffers

struct Job {
    std::uint8_t* buffer = nullptr;
    std::uint32_t stride = 0;
    std::uint32_t bytes_per_sample = 1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t sequence = 0;
    Time frame_start;
    Nanos period{};
    std::int32_t lines_done = 0;
    bool hang = false;
    std::optional<Time> late_at;
    std::uint64_t id = 0;
};

struct Registration {
    std::uintptr_t id = 0;
    void* event = nullptr;
    std::uint64_t mask = 0;
    std::uint64_t bits = 0;
};

struct Handle {
    int channel = 0;
    bool capturing = false;
    void* capture_event = nullptr;
    std::vector<Registration> registrations;
    std::vector<Job> jobs; // requested, not yet complete
    std::uint64_t latest_job = 0;
    std::int32_t status_lines = 0;
    bool status_complete = false;
    Time frame_start;
    Time next_tick;
    std::uint8_t frame_index = 0;
    std::uint8_t sequence = 0;
};

struct ChannelState {
    std::string path;
    CardFamily family = CardFamily::Pro;
    CardSignal signal;
    std::optional<std::uint8_t> eotf;
    bool top_field_first = true;
};

Nanos period_of(const CardSignal& signal) {
    const std::int64_t duration = std::clamp<std::int64_t>(signal.frame_duration, 10'000, 10'000'000);
    return Nanos(duration * 100);
}

bool consume(int& count) {
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}

template <class Fn>
void* address_of(Fn fn) {
    void* address = nullptr;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&address, &fn, sizeof address);
    return address;
}

} // namespace

CardSignal signal_of(std::int32_t width, std::int32_t height, double fps, std::int32_t color_format) {
    CardSignal signal;
    signal.width = width;
    signal.height = height;
    signal.frame_duration = static_cast<std::int32_t>(std::lround(10'000'000.0 / fps));
    signal.color_format = color_format;
    return signal;
}

struct SimCard::Impl {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::thread worker;
    bool quit = false;

    std::vector<ChannelState> channels;
    std::map<std::uintptr_t, Handle> handles;
    std::uintptr_t next_handle = 0x1000;
    std::uintptr_t next_notify = 0x9000;
    std::uint64_t next_job = 1;
    Nanos completion_delay{};

    std::int32_t init_result = 1;
    bool open_fails = false;
    bool signal_query_fails = false;
    bool channel_info_fails = false;
    bool info_frame_packet_fails = false;
    mw::Result start_error = 0;
    bool register_notify_fails = false;
    std::set<std::uint32_t> refused;
    int capture_failures = 0;
    mw::Result capture_failure_code = card_result::failed;
    int hangs = 0;
    std::optional<Nanos> hang_late;
    int capture_status_failures = 0;
    int buffer_info_failures = 0;
    bool frame_info_fails = false;

    int capture_calls = 0;
    std::optional<CaptureCall> last_call;
    int frames_written = 0;
    int late_writes = 0;
    int cancelled_writes = 0;
    std::string start_thread;

    // Started only once every member above is initialised.
    Impl() { worker = std::thread([this] { run(); }); }

    void shutdown() {
        {
            std::lock_guard lock(mutex);
            quit = true;
            for (auto& [id, handle] : handles) {
                cancelled_writes += static_cast<int>(handle.jobs.size());
                handle.jobs.clear();
            }
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
    }

    Handle* find(mw::Channel channel) {
        auto it = handles.find(reinterpret_cast<std::uintptr_t>(channel));
        return it == handles.end() ? nullptr : &it->second;
    }

    void raise(Handle& handle, std::uint64_t bit) {
        for (Registration& r : handle.registrations) {
            if (!(r.mask & bit)) continue;
            r.bits |= bit;
            Event::signal_native(r.event);
        }
    }

    static void write_rows(Job& job, std::int32_t from, std::int32_t to) {
        const std::size_t stride = job.stride;
        const std::size_t luma_bytes = static_cast<std::size_t>(job.width) * job.bytes_per_sample;
        for (std::int32_t y = from; y < to; ++y) {
            std::uint8_t* row = job.buffer + static_cast<std::size_t>(y) * stride;
            const auto value = static_cast<std::uint32_t>((job.sequence + y) & 0xFF);
            if (job.bytes_per_sample == 1) {
                std::memset(row, static_cast<int>(value), luma_bytes);
            } else {
                const std::uint16_t sample = static_cast<std::uint16_t>(value << 8); // 10 bits in the high bits
                for (std::size_t x = 0; x < luma_bytes; x += 2) {
                    row[x] = static_cast<std::uint8_t>(sample & 0xFF);
                    row[x + 1] = static_cast<std::uint8_t>(sample >> 8);
                }
            }
        }
        const std::size_t chroma_bytes =
            std::min(stride, static_cast<std::size_t>((job.width + 1) / 2) * 2 * job.bytes_per_sample);
        std::uint8_t* chroma = job.buffer + stride * static_cast<std::size_t>(job.height);
        for (std::int32_t c = from / 2; c < (to + 1) / 2; ++c) {
            std::uint8_t* row = chroma + static_cast<std::size_t>(c) * stride;
            if (job.bytes_per_sample == 1) {
                std::memset(row, 0x80, chroma_bytes);
            } else {
                for (std::size_t x = 0; x < chroma_bytes; x += 2) {
                    row[x] = 0x00;
                    row[x + 1] = 0x80;
                }
            }
        }
    }

    // Advances one job to `now`; true once it is complete.
    bool advance(Handle& handle, Job& job, Time now, Time& next) {
        auto report = [&](std::int32_t lines, bool complete) {
            if (job.id == handle.latest_job) {
                handle.status_lines = lines;
                handle.status_complete = complete;
            }
            Event::signal_native(handle.capture_event);
        };
        if (job.hang) {
            if (!job.late_at) return false;
            if (now < *job.late_at) {
                next = std::min(next, *job.late_at);
                return false;
            }
            write_rows(job, job.lines_done, job.height);
            job.lines_done = job.height;
            ++late_writes;
            report(job.height, true);
            return true;
        }
        const Nanos elapsed = std::chrono::duration_cast<Nanos>(now - job.frame_start);
        std::int64_t arrived = job.period.count() > 0 ? elapsed.count() * job.height / job.period.count() : job.height;
        arrived = std::clamp<std::int64_t>(arrived, 0, job.height);
        std::int32_t reach = static_cast<std::int32_t>(arrived);
        if (reach < job.height) reach -= reach % mw::progress_lines;
        if (reach > job.lines_done) {
            write_rows(job, job.lines_done, reach);
            job.lines_done = reach;
            if (reach < job.height) report(reach, false);
        }
        if (job.lines_done < job.height) {
            const std::int64_t target = std::min<std::int64_t>(job.lines_done + mw::progress_lines, job.height);
            next = std::min(next, job.frame_start + Nanos(job.period.count() * target / job.height));
            return false;
        }
        const Time complete_at = job.frame_start + job.period + completion_delay;
        if (now < complete_at) {
            next = std::min(next, complete_at);
            return false;
        }
        ++frames_written;
        report(job.height, true);
        return true;
    }

    void run() {
        std::unique_lock lock(mutex);
        while (!quit) {
            const Time now = SteadyClock::now();
            Time next = now + std::chrono::milliseconds(50);
            for (auto& [id, handle] : handles) {
                if (!handle.capturing) continue;
                const CardSignal& signal = channels[static_cast<std::size_t>(handle.channel)].signal;
                const Nanos period = period_of(signal);
                if (signal.state == mw::signal_locked) {
                    if (handle.next_tick <= now) {
                        handle.frame_index = static_cast<std::uint8_t>((handle.frame_index + 1) % frame_buffers);
                        ++handle.sequence;
                        handle.frame_start = handle.next_tick;
                        handle.next_tick += period;
                        if (handle.next_tick <= now) handle.next_tick = now + period; // fell behind
                        raise(handle, mw::notify_frame_buffering);
                    }
                    next = std::min(next, handle.next_tick);
                } else {
                    handle.next_tick = now + period;
                }
                // clang 14 (the fuzz build) cannot capture a structured binding in a lambda.
                auto& current = handle;
                std::erase_if(current.jobs, [&](Job& job) { return advance(current, job, now, next); });
            }
            wake.wait_until(lock, next);
        }
    }
};

namespace {

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<SimCard::Impl>>& registry() {
    static std::vector<std::shared_ptr<SimCard::Impl>> cards;
    return cards;
}
std::shared_ptr<SimCard::Impl> current() {
    std::lock_guard lock(registry_mutex());
    return registry().empty() ? nullptr : registry().back();
}

// ---- the simulated table ----

std::int32_t LS_MW_CALL sim_init_instance() {
    auto card = current();
    if (!card) return 1;
    std::lock_guard lock(card->mutex);
    return card->init_result;
}

mw::Result LS_MW_CALL sim_refresh_device() { return 0; }

std::int32_t LS_MW_CALL sim_channel_count() {
    auto card = current();
    if (!card) return 0;
    std::lock_guard lock(card->mutex);
    return static_cast<std::int32_t>(card->channels.size());
}

mw::Result LS_MW_CALL sim_device_path(std::int32_t index, char16_t* path) {
    auto card = current();
    if (!card || !path) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= card->channels.size()) return card_result::bad_handle;
    const std::u16string wide = utf8_to_utf16(card->channels[static_cast<std::size_t>(index)].path);
    const std::size_t n = std::min(wide.size(), mw::device_path_units - 1);
    std::copy_n(wide.begin(), n, path);
    path[n] = 0;
    return 0;
}

mw::Channel LS_MW_CALL sim_open(const char16_t* path) {
    auto card = current();
    if (!card || !path) return nullptr;
    std::lock_guard lock(card->mutex);
    if (card->open_fails) return nullptr;
    std::size_t length = 0;
    while (length < mw::device_path_units && path[length]) ++length;
    const std::string wanted = utf16_to_utf8(std::u16string_view(path, length));
    for (std::size_t i = 0; i < card->channels.size(); ++i) {
        if (card->channels[i].path != wanted) continue;
        const std::uintptr_t id = card->next_handle;
        card->next_handle += 0x10;
        Handle handle;
        handle.channel = static_cast<int>(i);
        card->handles.emplace(id, std::move(handle));
        return reinterpret_cast<mw::Channel>(id);
    }
    return nullptr;
}

void stop_locked(SimCard::Impl& card, Handle& handle) {
    handle.capturing = false;
    handle.capture_event = nullptr;
    card.cancelled_writes += static_cast<int>(handle.jobs.size());
    handle.jobs.clear();
}

void LS_MW_CALL sim_close(mw::Channel channel) {
    auto card = current();
    if (!card) return;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return;
    stop_locked(*card, *handle);
    card->handles.erase(reinterpret_cast<std::uintptr_t>(channel));
}

mw::Result LS_MW_CALL sim_signal_status(mw::Channel channel, mw::VideoSignalStatus* status) {
    auto card = current();
    if (!card || !status) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (card->signal_query_fails) return card_result::failed;
    const CardSignal& s = card->channels[static_cast<std::size_t>(handle->channel)].signal;
    status->state = s.state;
    status->width = s.width;
    status->height = s.height;
    status->interlaced = s.interlaced ? 1 : 0;
    status->frame_duration = s.frame_duration;
    status->aspect_x = s.aspect_x;
    status->aspect_y = s.aspect_y;
    status->color_format = s.color_format;
    return 0;
}

mw::Result LS_MW_CALL sim_channel_info(mw::Channel channel, mw::ChannelInfo* info) {
    auto card = current();
    if (!card || !info) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (card->channel_info_fails) return card_result::failed;
    info->family = static_cast<std::uint16_t>(card->channels[static_cast<std::size_t>(handle->channel)].family);
    return 0;
}

mw::Result LS_MW_CALL sim_info_frame_flags(mw::Channel channel, std::uint32_t* flags) {
    auto card = current();
    if (!card || !flags) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    // An AVI InfoFrame (bit 0) is always there; the HDR one only with an HDR source.
    *flags = 1u | (card->channels[static_cast<std::size_t>(handle->channel)].eotf ? mw::info_frame_flag_hdr : 0u);
    return 0;
}

mw::Result LS_MW_CALL sim_info_frame_packet(mw::Channel channel, std::int32_t type, mw::InfoFramePacket* packet) {
    auto card = current();
    if (!card || !packet) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    const auto& eotf = card->channels[static_cast<std::size_t>(handle->channel)].eotf;
    if (type != mw::info_frame_type_hdr || !eotf || card->info_frame_packet_fails) return card_result::failed;
    packet->eotf = *eotf;
    return 0;
}

mw::Result LS_MW_CALL sim_start(mw::Channel channel, void* capture_event) {
    auto card = current();
    if (!card) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (card->start_error != 0) return card->start_error;
    if (handle->capturing) return card_result::failed;
    handle->capturing = true;
    handle->capture_event = capture_event;
    card->start_thread = current_thread_name();
    const Time now = SteadyClock::now();
    handle->frame_start = now;
    handle->next_tick = now + period_of(card->channels[static_cast<std::size_t>(handle->channel)].signal);
    card->wake.notify_all();
    return 0;
}

mw::Result LS_MW_CALL sim_stop(mw::Channel channel) {
    auto card = current();
    if (!card) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    stop_locked(*card, *handle);
    return 0;
}

mw::Notify LS_MW_CALL sim_register(mw::Channel channel, void* event, std::uint64_t mask) {
    auto card = current();
    if (!card) return nullptr;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle || card->register_notify_fails) return nullptr;
    const std::uintptr_t id = card->next_notify;
    card->next_notify += 0x10;
    handle->registrations.push_back(Registration{id, event, mask, 0});
    return reinterpret_cast<mw::Notify>(id);
}

mw::Result LS_MW_CALL sim_unregister(mw::Channel channel, mw::Notify notify) {
    auto card = current();
    if (!card) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    const auto id = reinterpret_cast<std::uintptr_t>(notify);
    const auto removed = std::erase_if(handle->registrations, [&](const Registration& r) { return r.id == id; });
    return removed ? 0 : card_result::bad_handle;
}

mw::Result LS_MW_CALL sim_notify_status(mw::Channel channel, mw::Notify notify, std::uint64_t* status) {
    auto card = current();
    if (!card || !status) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    for (Registration& r : handle->registrations) {
        if (r.id != reinterpret_cast<std::uintptr_t>(notify)) continue;
        *status = r.bits;
        r.bits = 0;
        return 0;
    }
    return card_result::bad_handle;
}

mw::Result LS_MW_CALL sim_buffer_info(mw::Channel channel, mw::VideoBufferInfo* info) {
    auto card = current();
    if (!card || !info) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (consume(card->buffer_info_failures)) return card_result::failed;
    info->frame_index = handle->frame_index;
    return 0;
}

mw::Result LS_MW_CALL sim_frame_info(mw::Channel channel, std::int32_t index, mw::VideoFrameInfo* info) {
    auto card = current();
    if (!card || !info) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (card->frame_info_fails || index < 0 || index >= frame_buffers) return card_result::failed;
    info->top_field_first = card->channels[static_cast<std::size_t>(handle->channel)].top_field_first ? 1 : 0;
    return 0;
}

mw::Result LS_MW_CALL sim_capture(mw::Channel channel, std::int32_t frame_index, std::uint8_t* buffer,
                                  std::uint32_t size, std::uint32_t stride, std::int32_t arg6, void* arg7,
                                  std::uint32_t fourcc, std::int32_t width, std::int32_t height, std::int32_t arg11,
                                  std::int32_t progress_lines, void* arg13, void* arg14, std::int32_t arg15,
                                  std::int32_t arg16, std::int32_t arg17, std::int32_t arg18, std::int32_t arg19,
                                  std::int32_t arg20, std::int32_t arg21, void* arg22, void* arg23,
                                  std::int32_t arg24, std::int32_t arg25, std::int32_t color_format,
                                  std::int32_t arg27, std::int32_t arg28) {
    auto card = current();
    if (!card) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    ++card->capture_calls;
    auto addr = [](const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p)); };
    card->last_call = CaptureCall{{addr(channel), frame_index, addr(buffer), size, stride, arg6, addr(arg7), fourcc,
                                   width, height, arg11, progress_lines, addr(arg13), addr(arg14), arg15, arg16,
                                   arg17, arg18, arg19, arg20, arg21, addr(arg22), addr(arg23), arg24, arg25,
                                   color_format, arg27, arg28}};
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (!handle->capturing) return card_result::not_running;
    if (consume(card->capture_failures)) return card->capture_failure_code;
    if ((fourcc != fourcc_nv12 && fourcc != fourcc_p010) || card->refused.count(fourcc))
        return card_result::unsupported_format;
    const CardSignal& signal = card->channels[static_cast<std::size_t>(handle->channel)].signal;
    if (signal.state != mw::signal_locked || width != signal.width || height != signal.height || width <= 0 ||
        height <= 0)
        return card_result::bad_size;
    const std::uint32_t b = fourcc == fourcc_p010 ? 2 : 1;
    const std::uint64_t needed = std::uint64_t{stride} * static_cast<std::uint64_t>(height + (height + 1) / 2);
    if (!buffer || stride < static_cast<std::uint32_t>(width) * b || size < needed) return card_result::bad_buffer;
    if (frame_index < 0 || frame_index >= frame_buffers) return card_result::bad_buffer;

    Job job;
    job.buffer = buffer;
    job.stride = stride;
    job.bytes_per_sample = b;
    job.width = width;
    job.height = height;
    job.period = period_of(signal);
    const Time now = SteadyClock::now();
    if (frame_index == handle->frame_index) {
        job.frame_start = handle->frame_start; // the frame still being filled
        job.sequence = handle->sequence;
    } else {
        job.frame_start = now - job.period; // an older frame: all its lines are there
        job.sequence = static_cast<std::uint8_t>(handle->sequence - 1);
    }
    job.id = card->next_job++;
    if (consume(card->hangs)) {
        job.hang = true;
        if (card->hang_late) job.late_at = now + *card->hang_late;
    }
    handle->latest_job = job.id;
    handle->status_lines = 0;
    handle->status_complete = false;
    handle->jobs.push_back(job);
    card->wake.notify_all();
    return 0;
}

mw::Result LS_MW_CALL sim_capture_status(mw::Channel channel, mw::VideoCaptureStatus* status) {
    auto card = current();
    if (!card || !status) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (consume(card->capture_status_failures)) return card_result::failed;
    status->complete = handle->status_complete ? 1 : 0;
    status->lines_done = static_cast<std::uint16_t>(handle->status_lines);
    return 0;
}

const mw::Api& sim_table() {
    static const mw::Api table = [] {
        mw::Api t;
        t.capture_init_instance = sim_init_instance;
        t.refresh_device = sim_refresh_device;
        t.get_channel_count = sim_channel_count;
        t.get_device_path = sim_device_path;
        t.open_channel_by_path = sim_open;
        t.close_channel = sim_close;
        t.get_video_signal_status = sim_signal_status;
        t.get_channel_info = sim_channel_info;
        t.get_hdmi_info_frame_valid_flag = sim_info_frame_flags;
        t.get_hdmi_info_frame_packet = sim_info_frame_packet;
        t.start_video_capture = sim_start;
        t.stop_video_capture = sim_stop;
        t.register_notify = sim_register;
        t.unregister_notify = sim_unregister;
        t.get_notify_status = sim_notify_status;
        t.get_video_buffer_info = sim_buffer_info;
        t.get_video_frame_info = sim_frame_info;
        t.capture_video_frame_to_virtual_address_ex = sim_capture;
        t.get_video_capture_status = sim_capture_status;
        t.has_capture_group = true;
        return t;
    }();
    return table;
}

// The table's entries by exported name, in the order of mw::export_names.
void* export_address(const std::string& name) {
    const mw::Api& t = sim_table();
    void* const addresses[] = {address_of(t.capture_init_instance),
                               address_of(t.refresh_device),
                               address_of(t.get_channel_count),
                               address_of(t.get_device_path),
                               address_of(t.open_channel_by_path),
                               address_of(t.close_channel),
                               address_of(t.get_video_signal_status),
                               address_of(t.get_channel_info),
                               address_of(t.get_hdmi_info_frame_valid_flag),
                               address_of(t.get_hdmi_info_frame_packet),
                               address_of(t.start_video_capture),
                               address_of(t.stop_video_capture),
                               address_of(t.register_notify),
                               address_of(t.unregister_notify),
                               address_of(t.get_notify_status),
                               address_of(t.get_video_buffer_info),
                               address_of(t.get_video_frame_info),
                               address_of(t.capture_video_frame_to_virtual_address_ex),
                               address_of(t.get_video_capture_status)};
    static_assert(std::size(addresses) == mw::export_count);
    for (std::size_t i = 0; i < mw::export_count; ++i) {
        if (name == mw::export_names[i]) return addresses[i];
    }
    return nullptr;
}

} // namespace

// ---- SimCard ----

SimCard::SimCard() : impl_(std::make_shared<Impl>()) {
    std::lock_guard lock(registry_mutex());
    registry().push_back(impl_);
}

SimCard::~SimCard() {
    {
        std::lock_guard lock(registry_mutex());
        std::erase(registry(), impl_);
    }
    impl_->shutdown();
}

const mw::Api& SimCard::api() { return sim_table(); }

std::shared_ptr<LibraryLoader> SimCard::loader() {
    auto loader = std::make_shared<SimLibraryLoader>();
    loader->add_library(*loader->program_directory() + "LibMWCapture.dll");
    return loader;
}

int SimCard::add_channel(std::string device_path, CardFamily family, CardSignal signal) {
    std::lock_guard lock(impl_->mutex);
    impl_->channels.push_back(ChannelState{std::move(device_path), family, signal, std::nullopt, true});
    return static_cast<int>(impl_->channels.size() - 1);
}

void SimCard::set_signal(int channel, CardSignal signal) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->channels.at(static_cast<std::size_t>(channel)).signal = signal;
        for (auto& [id, handle] : impl_->handles) {
            if (handle.channel == channel) impl_->raise(handle, notify_bit_signal);
        }
    }
    impl_->wake.notify_all();
}

void SimCard::set_hdr_info_frame(int channel, std::optional<std::uint8_t> eotf) {
    std::lock_guard lock(impl_->mutex);
    impl_->channels.at(static_cast<std::size_t>(channel)).eotf = eotf;
}

void SimCard::set_top_field_first(int channel, bool top_first) {
    std::lock_guard lock(impl_->mutex);
    impl_->channels.at(static_cast<std::size_t>(channel)).top_field_first = top_first;
}

void SimCard::set_completion_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->completion_delay = delay;
}

void SimCard::set_init_result(std::int32_t result) {
    std::lock_guard lock(impl_->mutex);
    impl_->init_result = result;
}
void SimCard::fail_open(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->open_fails = fail;
}
void SimCard::fail_signal_query(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->signal_query_fails = fail;
}
void SimCard::fail_channel_info(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->channel_info_fails = fail;
}
void SimCard::fail_info_frame_packet(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->info_frame_packet_fails = fail;
}
void SimCard::set_start_error(mw::Result code) {
    std::lock_guard lock(impl_->mutex);
    impl_->start_error = code;
}
void SimCard::fail_register_notify(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->register_notify_fails = fail;
}
void SimCard::refuse_fourcc(std::uint32_t fourcc, bool refuse) {
    std::lock_guard lock(impl_->mutex);
    if (refuse) impl_->refused.insert(fourcc);
    else impl_->refused.erase(fourcc);
}
void SimCard::fail_captures(int count, mw::Result code) {
    std::lock_guard lock(impl_->mutex);
    impl_->capture_failures = count;
    impl_->capture_failure_code = code;
}
void SimCard::hang_captures(int count, std::optional<std::chrono::milliseconds> late) {
    std::lock_guard lock(impl_->mutex);
    impl_->hangs = count;
    impl_->hang_late = late ? std::optional<Nanos>(*late) : std::nullopt;
}
void SimCard::fail_capture_status(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->capture_status_failures = count;
}
void SimCard::fail_buffer_info(int count) {
    std::lock_guard lock(impl_->mutex);
    impl_->buffer_info_failures = count;
}
void SimCard::fail_frame_info(bool fail) {
    std::lock_guard lock(impl_->mutex);
    impl_->frame_info_fails = fail;
}

int SimCard::open_handles() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->handles.size());
}
int SimCard::capturing_handles() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(std::count_if(impl_->handles.begin(), impl_->handles.end(),
                                          [](const auto& entry) { return entry.second.capturing; }));
}
int SimCard::notify_registrations() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& [id, handle] : impl_->handles) n += handle.registrations.size();
    return static_cast<int>(n);
}
int SimCard::capture_calls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->capture_calls;
}
std::optional<CaptureCall> SimCard::last_capture_call() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_call;
}
int SimCard::frames_written() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->frames_written;
}
int SimCard::late_writes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->late_writes;
}
int SimCard::cancelled_writes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cancelled_writes;
}

std::string SimCard::start_thread_name() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->start_thread;
}

// ---- SimLibraryLoader ----

struct SimLibraryLoader::State {
    struct File {
        bool directory = false;
        bool loadable = true;
        std::set<std::string> missing;
    };
    std::mutex mutex;
    std::optional<std::string> program_directory = std::string("C:\\Programme\\Lumastrand\\");
    std::map<std::string, std::string> environment{
        {"SystemRoot", "C:\\Windows"}, {"ProgramFiles", "C:\\Program Files"}, {"ProgramW6432", "C:\\Program Files"}};
    std::map<std::string, std::unique_ptr<File>> files;
    std::vector<std::string> load_attempts;
    std::vector<std::string> existence_checks;
};

SimLibraryLoader::SimLibraryLoader() : state_(std::make_shared<State>()) {}

void SimLibraryLoader::set_program_directory(std::optional<std::string> directory) {
    std::lock_guard lock(state_->mutex);
    state_->program_directory = std::move(directory);
}

void SimLibraryLoader::set_environment(const std::string& name, std::optional<std::string> value) {
    std::lock_guard lock(state_->mutex);
    if (value) state_->environment[name] = *value;
    else state_->environment.erase(name);
}

void SimLibraryLoader::add_library(const std::string& path, bool loadable, std::vector<std::string> missing) {
    std::lock_guard lock(state_->mutex);
    auto file = std::make_unique<State::File>();
    file->loadable = loadable;
    file->missing.insert(missing.begin(), missing.end());
    state_->files[path] = std::move(file);
}

void SimLibraryLoader::add_directory(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    auto file = std::make_unique<State::File>();
    file->directory = true;
    state_->files[path] = std::move(file);
}

std::vector<std::string> SimLibraryLoader::load_attempts() const {
    std::lock_guard lock(state_->mutex);
    return state_->load_attempts;
}

std::vector<std::string> SimLibraryLoader::existence_checks() const {
    std::lock_guard lock(state_->mutex);
    return state_->existence_checks;
}

std::optional<std::string> SimLibraryLoader::environment(const std::string& name) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->environment.find(name);
    if (it == state_->environment.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SimLibraryLoader::program_directory() {
    std::lock_guard lock(state_->mutex);
    return state_->program_directory;
}

bool SimLibraryLoader::is_regular_file(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->existence_checks.push_back(path);
    auto it = state_->files.find(path);
    return it != state_->files.end() && !it->second->directory;
}

void* SimLibraryLoader::load(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->load_attempts.push_back(path);
    auto it = state_->files.find(path);
    // Like the system loader, a directory or a missing file does not load.
    if (it == state_->files.end() || it->second->directory || !it->second->loadable) return nullptr;
    return it->second.get();
}

void* SimLibraryLoader::symbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    std::lock_guard lock(state_->mutex);
    const auto* file = static_cast<const State::File*>(library);
    if (file->missing.count(name)) return nullptr;
    return export_address(name);
}

} // namespace ls::sim

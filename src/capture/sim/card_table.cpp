// The simulated card's side of the vendor library: the function table the
// direct route and the signal check call. Each entry acts on the newest live
// card under its lock.

#include "capture/sim/card_state.h"

#include "base/thread.h"
#include "base/utf.h"

#include <algorithm>
#include <cstring>

namespace ls::sim {

namespace {

// Guards registry(). It is released before an entry locks the card's own mutex, so the two locks
// are never nested here. Being a function-local static, it is built on first use, whatever the
// order of static initialisation.
std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}
// Cards in order of registration, the newest at the back. The shared pointers keep each card alive
// until it is unregistered. Hold registry_mutex() for every access.
std::vector<std::shared_ptr<SimCard::Impl>>& registry() {
    static std::vector<std::shared_ptr<SimCard::Impl>> cards;
    return cards;
}

// Turns a function pointer into the untyped address that an export lookup returns. The bytes are
// copied because standard C++ does not guarantee a cast between function and object pointers; the
// assertion stops the build where their sizes differ.
template <class Fn>
void* address_of(Fn fn) {
    void* address = nullptr;
    static_assert(sizeof fn == sizeof address);
    std::memcpy(&address, &fn, sizeof address);
    return address;
}

} // namespace

// Returns an owning copy, so a card unregistered by another thread during an entry still lives
// until that entry is done with it.
std::shared_ptr<SimCard::Impl> current_card() {
    std::lock_guard lock(registry_mutex());
    return registry().empty() ? nullptr : registry().back();
}

void register_card(std::shared_ptr<SimCard::Impl> card) {
    std::lock_guard lock(registry_mutex());
    registry().push_back(std::move(card));
}

// Removing the newest card makes the one registered before it current again. Handles are looked up
// in whichever card is current at the time of the call, so a handle should not be used after its
// card has been unregistered.
void unregister_card(const std::shared_ptr<SimCard::Impl>& card) {
    std::lock_guard lock(registry_mutex());
    std::erase(registry(), card);
}

namespace {

// With no card the library still initialises, with the same 1 that a card gives by default; it
// then reports zero channels.
std::int32_t LS_MW_CALL sim_init_instance() {
    auto card = current_card();
    if (!card) return 1;
    std::lock_guard lock(card->mutex);
    return card->init_result;
}

mw::Result LS_MW_CALL sim_refresh_device() { return 0; }

std::int32_t LS_MW_CALL sim_channel_count() {
    auto card = current_card();
    if (!card) return 0;
    std::lock_guard lock(card->mutex);
    return static_cast<std::int32_t>(card->channels.size());
}

// Writes at most device_path_units units including the terminator, so the caller's buffer must
// have room for that many.
mw::Result LS_MW_CALL sim_device_path(std::int32_t index, char16_t* path) {
    auto card = current_card();
    if (!card || !path) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= card->channels.size()) return card_result::bad_handle;
    const std::u16string wide = utf8_to_utf16(card->channels[static_cast<std::size_t>(index)].path);
    // One unit is held back for the terminator; a longer path is cut short, and sim_open would
    // then not find it by the shortened text.
    const std::size_t n = std::min(wide.size(), mw::device_path_units - 1);
    std::copy_n(wide.begin(), n, path);
    path[n] = 0;
    return 0;
}

mw::Channel LS_MW_CALL sim_open(const char16_t* path) {
    auto card = current_card();
    if (!card || !path) return nullptr;
    std::lock_guard lock(card->mutex);
    if (card->open_fails) return nullptr;
    // The scan is bounded, so a path without a terminator is read for device_path_units units at
    // most.
    std::size_t length = 0;
    while (length < mw::device_path_units && path[length]) ++length;
    const std::string wanted = utf16_to_utf8(std::u16string_view(path, length));
    // The first channel with an equal path wins. Opening the same path again gives another handle
    // with its own capture state and registrations.
    for (std::size_t i = 0; i < card->channels.size(); ++i) {
        if (card->channels[i].path != wanted) continue;
        // The number stands in for a pointer and is only a key into handles: the first open yields
        // 0x1000, the next 0x1010. It is never dereferenced, and closing a handle does not free
        // its number for reuse.
        const std::uintptr_t id = card->next_handle;
        card->next_handle += 0x10;
        Handle handle;
        handle.channel = static_cast<int>(i);
        card->handles.emplace(id, std::move(handle));
        return reinterpret_cast<mw::Channel>(id);
    }
    return nullptr;
}

void LS_MW_CALL sim_close(mw::Channel channel) {
    auto card = current_card();
    if (!card) return;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return;
    // Must come before the erase: it cancels writes still pending into the caller's buffers, while
    // the handle that holds those jobs still exists.
    card->stop_capture(*handle);
    card->handles.erase(reinterpret_cast<std::uintptr_t>(channel));
}

mw::Result LS_MW_CALL sim_signal_status(mw::Channel channel, mw::VideoSignalStatus* status) {
    auto card = current_card();
    if (!card || !status) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    // The injected failure comes after the handle check, so an unknown handle reports bad_handle
    // even while queries are set to fail. On either error the caller's struct is left untouched.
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
    auto card = current_card();
    if (!card || !info) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (card->channel_info_fails) return card_result::failed;
    info->family = static_cast<std::uint16_t>(card->channels[static_cast<std::size_t>(handle->channel)].family);
    return 0;
}

mw::Result LS_MW_CALL sim_info_frame_flags(mw::Channel channel, std::uint32_t* flags) {
    auto card = current_card();
    if (!card || !flags) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    // An AVI InfoFrame (bit 0) is always there; the HDR one only with an HDR source.
    const ChannelState& state = card->channels[static_cast<std::size_t>(handle->channel)];
    *flags = 1u | (state.eotf && state.eotf_flagged ? mw::info_frame_flag_hdr : 0u);
    return 0;
}

mw::Result LS_MW_CALL sim_info_frame_packet(mw::Channel channel, std::int32_t type, mw::InfoFramePacket* packet) {
    auto card = current_card();
    if (!card || !packet) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    const auto& eotf = card->channels[static_cast<std::size_t>(handle->channel)].eotf;
    // A wrong packet type, a source without HDR and the injected fault all give the same code.
    // eotf_flagged is not consulted here, so a packet can be readable while sim_info_frame_flags
    // reports none.
    if (type != mw::info_frame_type_hdr || !eotf || card->info_frame_packet_fails) return card_result::failed;
    packet->eotf = *eotf;
    return 0;
}

mw::Result LS_MW_CALL sim_start(mw::Channel channel, void* capture_event) {
    auto card = current_card();
    if (!card) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (card->start_error != 0) return card->start_error;
    // A handle that is already capturing refuses a second start, and its event and frame clock
    // stay as they were.
    if (handle->capturing) return card_result::failed;
    handle->capturing = true;
    ++card->capture_starts;
    handle->capture_event = capture_event;
    card->start_thread = current_thread_name();
    // The first frame begins at the moment of the start and the next tick is one signal period
    // later. Captures of the current frame take their start time from frame_start.
    const Time now = card->clock();
    handle->frame_start = now;
    handle->next_tick = now + period_of(card->channels[static_cast<std::size_t>(handle->channel)].signal);
    // The new tick may fall earlier than the time a waiter is sleeping towards, so it has to look
    // again.
    card->wake.notify_all();
    return 0;
}

// Returns 0 for every open handle, capturing or not. The handle itself remains in the table until
// sim_close.
mw::Result LS_MW_CALL sim_stop(mw::Channel channel) {
    auto card = current_card();
    if (!card) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    card->stop_capture(*handle);
    return 0;
}

// Null means failure. A registration starts with no bits set, so it does not report what happened
// before it was made.
mw::Notify LS_MW_CALL sim_register(mw::Channel channel, void* event, std::uint64_t mask) {
    auto card = current_card();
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
    auto card = current_card();
    if (!card) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    const auto id = reinterpret_cast<std::uintptr_t>(notify);
    // Only this handle's registrations are searched, so unregistering twice, or through another
    // handle, gives bad_handle.
    const auto removed = std::erase_if(handle->registrations, [&](const Registration& r) { return r.id == id; });
    return removed ? 0 : card_result::bad_handle;
}

mw::Result LS_MW_CALL sim_notify_status(mw::Channel channel, mw::Notify notify, std::uint64_t* status) {
    auto card = current_card();
    if (!card || !status) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    ++card->notify_reads;
    for (Registration& r : handle->registrations) {
        if (r.id != reinterpret_cast<std::uintptr_t>(notify)) continue;
        *status = r.bits;
        // Reading clears the bits, so each notification is reported once per registration. Read
        // and clear share one hold of the lock, so a bit raised from another thread cannot be lost
        // between them.
        r.bits = 0;
        return 0;
    }
    return card_result::bad_handle;
}

mw::Result LS_MW_CALL sim_buffer_info(mw::Channel channel, mw::VideoBufferInfo* info) {
    auto card = current_card();
    if (!card || !info) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    // Checked after the handle, so a call with an unknown handle does not use up one of the
    // counted failures.
    if (consume(card->buffer_info_failures)) return card_result::failed;
    info->frame_index = handle->frame_index;
    return 0;
}

mw::Result LS_MW_CALL sim_frame_info(mw::Channel channel, std::int32_t index, mw::VideoFrameInfo* info) {
    auto card = current_card();
    if (!card || !info) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    // Valid indices run from 0 to frame_buffers - 1, that is 0 to 3. The field order comes from
    // the channel, so it is the same for every index.
    if (card->frame_info_fails || index < 0 || index >= frame_buffers) return card_result::failed;
    info->top_field_first = card->channels[static_cast<std::size_t>(handle->channel)].top_field_first ? 1 : 0;
    return 0;
}

// Checks the request and queues it as a Job; no pixel is written before it returns. The buffer
// must therefore stay valid after a successful call, until the job completes or is cancelled.
mw::Result LS_MW_CALL sim_capture(mw::Channel channel, std::int32_t frame_index, std::uint8_t* buffer,
                                  std::uint32_t size, std::uint32_t stride, std::int32_t arg6, void* arg7,
                                  std::uint32_t fourcc, std::int32_t width, std::int32_t height, std::int32_t arg11,
                                  std::int32_t progress_lines, void* arg13, void* arg14, std::int32_t arg15,
                                  std::int32_t arg16, std::int32_t arg17, std::int32_t arg18, std::int32_t arg19,
                                  std::int32_t arg20, std::int32_t arg21, void* arg22, void* arg23,
                                  std::int32_t arg24, std::int32_t arg25, std::int32_t color_format,
                                  std::int32_t arg27, std::int32_t arg28) {
    auto card = current_card();
    if (!card) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    // Counting and recording come before the checks, so rejected calls also show up in
    // capture_calls and last_call.
    ++card->capture_calls;
    auto addr = [](const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p)); };
    card->last_call = CaptureCall{{addr(channel), frame_index, addr(buffer), size, stride, arg6, addr(arg7), fourcc,
                                   width, height, arg11, progress_lines, addr(arg13), addr(arg14), arg15, arg16,
                                   arg17, arg18, arg19, arg20, arg21, addr(arg22), addr(arg23), arg24, arg25,
                                   color_format, arg27, arg28}};
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (!handle->capturing) return card_result::not_running;
    // Only a call on a running capture uses up an injected failure; earlier rejections leave the
    // count alone.
    if (consume(card->capture_failures)) return card->capture_failure_code;
    if ((fourcc != fourcc_nv12 && fourcc != fourcc_p010) || card->refused.count(fourcc))
        return card_result::unsupported_format;
    const CardSignal& signal = card->channels[static_cast<std::size_t>(handle->channel)].signal;
    // The size must match the signal exactly, as nothing here scales. Requiring positive values
    // also keeps the unsigned conversions below meaningful.
    if (signal.state != mw::signal_locked || width != signal.width || height != signal.height || width <= 0 ||
        height <= 0)
        return card_result::bad_size;
    const std::uint32_t b = fourcc == fourcc_p010 ? 2 : 1;
    // Luma rows plus chroma rows, rounded up for odd heights. NV12 at 1920x1080 with stride 1920
    // needs 1920 * (1080 + 540) = 3110400 bytes. The product is taken in 64 bits so that a large
    // stride cannot wrap and pass the size check.
    const std::uint64_t needed = std::uint64_t{stride} * static_cast<std::uint64_t>(height + (height + 1) / 2);
    if (!buffer || stride < static_cast<std::uint32_t>(width) * b || size < needed) return card_result::bad_buffer;
    if (frame_index < 0 || frame_index >= frame_buffers) return card_result::bad_buffer;

    Job job;
    job.target.buffer = buffer;
    job.target.stride = stride;
    job.target.bytes_per_sample = b;
    job.target.width = width;
    job.target.height = height;
    job.size = size;
    job.period = period_of(signal);
    const Time now = card->clock();
    // Only the handle's current index refers to a frame whose lines are still arriving; each other
    // index is treated as the frame just before it.
    if (frame_index == handle->frame_index) {
        job.frame_start = handle->frame_start; // the frame still being filled
        job.target.sequence = handle->sequence;
    } else {
        job.frame_start = now - job.period; // an older frame: all its lines are there
        // The cast wraps as the counter does: the frame before sequence 0 is 255.
        job.target.sequence = static_cast<std::uint8_t>(handle->sequence - 1);
    }
    // Job numbers start at 1, so a handle's initial latest_job of 0 matches no job.
    job.id = card->next_job++;
    // Consumed only once the request has passed every check, so each counted hang lands on an
    // accepted job. Without hang_late, late_at stays empty.
    if (consume(card->hangs)) {
        job.hang = true;
        if (card->hang_late) job.late_at = now + *card->hang_late;
    }
    // Two captures into the same memory at once: the program handed over a
    // buffer the card may still write.
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
    // Ranges are half-open: a buffer starting exactly where a pending one ends does not overlap.
    // All handles are searched, and the new job is not queued yet, so it cannot match itself. Each
    // overlapping job adds one to the count, but the capture is still accepted.
    for (const auto& [id, other] : card->handles) {
        for (const Job& pending : other.jobs) {
            const auto pending_begin = reinterpret_cast<std::uintptr_t>(pending.target.buffer);
            if (begin < pending_begin + pending.size && pending_begin < begin + size) ++card->overlapping_captures;
        }
    }
    // Progress is kept per handle, not per job. Resetting it here keeps a poll right after this
    // call from taking the previous frame's completion for this one.
    handle->latest_job = job.id;
    handle->status_lines = 0;
    handle->status_complete = false;
    handle->jobs.push_back(job);
    // The job may need attention before the time a waiter is sleeping towards.
    card->wake.notify_all();
    return 0;
}

// Reports the progress stored in the handle, without moving the card's clock or any job, so
// polling alone does not complete a capture.
mw::Result LS_MW_CALL sim_capture_status(mw::Channel channel, mw::VideoCaptureStatus* status) {
    auto card = current_card();
    if (!card || !status) return card_result::bad_handle;
    std::lock_guard lock(card->mutex);
    Handle* handle = card->find(channel);
    if (!handle) return card_result::bad_handle;
    if (consume(card->capture_status_failures)) return card_result::failed;
    status->complete = handle->status_complete ? 1 : 0;
    status->lines_done = static_cast<std::uint16_t>(handle->status_lines);
    return 0;
}

} // namespace

// Built once, on the first call, and constant afterwards, so callers may keep the reference and
// read it from any thread. A new entry has to be added here and in card_export.
const mw::Api& card_table() {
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
void* card_export(const std::string& name) {
    const mw::Api& t = card_table();
    // The position in this array is what ties an address to its name. The assertion below catches
    // a missing entry but not two swapped ones, which would hand out a function under the wrong
    // name.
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
    // A name that is not in the list gives null, as a lookup of a missing export does.
    return nullptr;
}

} // namespace ls::sim

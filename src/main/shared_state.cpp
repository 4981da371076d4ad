/*
 * Passes values from the UI thread to its workers and ends those workers. Setters that concern the
 * picture store first and signal the wake event last, so a render thread roused by it finds the
 * new value. Single flags and numbers travel in relaxed atomics, while values that belong together
 * are written under one lock. The window record talks to the capture and sound threads through
 * their channels instead, and a worker is stopped by message, closed channel and join, in that
 * order.
 */
#include "main/shared_state.h"

#include "main/settings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace ls {
namespace {

// right − left (or bottom − top) with the floor of 1, without overflow even
// for a nonsensical rectangle.
std::uint32_t extent(std::int32_t low, std::int32_t high) {
    // Both ends are widened before subtracting: -2147483648 to 2147483647 gives 4294967295, which
    // still fits the result, where a 32-bit subtraction would overflow. A reversed or empty pair
    // such as 0 to 0 ends up as 1.
    const std::int64_t length = static_cast<std::int64_t>(high) - static_cast<std::int64_t>(low);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(length, 1, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

SharedState::SharedState(const Settings& settings, TimePoint hint_until, std::unique_ptr<Event> wake_event)
    : wake_event_(std::move(wake_event)) {
    auto state = state_.lock();
    state->sharp = settings.sharp;
    state->info = settings.info;
    state->tearing = settings.tearing;
    state->hint_until = hint_until;
}

void SharedState::publish_window_size(const ClientRect& client, std::uint32_t window_dpi) {
    dpi_.store(floor_dpi(window_dpi), std::memory_order_relaxed);
    {
        // The block gives the size lock back before the signal, so the woken reader does not run
        // into it. The DPI is outside the lock, so a reader can briefly see the new DPI with the
        // old size.
        auto size = size_.lock();
        size->width = extent(client.left, client.right);
        size->height = extent(client.top, client.bottom);
    }
    wake();
}

void SharedState::set_dpi(std::uint32_t window_dpi) {
    dpi_.store(floor_dpi(window_dpi), std::memory_order_relaxed);
    wake();
}

void SharedState::set_notice(std::string text, TimePoint set_at) {
    state_.lock()->notice = Notice{std::move(text), set_at};
    wake();
}

void SharedState::push_render_choices(const Settings& settings, const std::optional<std::string>& current_device) {
    // Looked up before locking, which keeps the lock short. The six stores then share one lock, so
    // a frame cannot mix the choices of two devices.
    const DeviceSettings device = current_device ? look_up_device(settings, *current_device) : DeviceSettings{};
    {
        auto state = state_.lock();
        state->sharp = settings.sharp;
        state->range = device.range;
        state->matrix = device.matrix;
        state->hdr = device.hdr;
        state->deinterlace = device.deinterlace;
        state->aspect = device.aspect;
    }
    wake();
}

void SharedState::set_refresh_rate(double hz) { state_.lock()->refresh_hz = hz; }

void SharedState::request_screenshot() {
    // A flag, not a counter: two requests made before the render thread takes the first produce
    // one screenshot.
    screenshot_request_.store(true, std::memory_order_relaxed);
    wake();
}

void SharedState::quit() {
    quit_.store(true, std::memory_order_relaxed);
    wake();
}

void SharedState::wake() {
    // Start-up stops before creating the record when the event cannot be made;
    // the check keeps a record built without one harmless.
    if (wake_event_) {
        wake_event_->signal();
    }
}

ClientSize SharedState::client_size() { return size_.snapshot(); }

static_assert(sizeof(float) == sizeof(std::uint32_t) && std::numeric_limits<float>::is_iec559);

SoundShared::SoundShared(const Settings& settings) : SoundShared(settings.volume, settings.muted) {}

SoundShared::SoundShared(float volume, bool muted)
    : volume_bits_(std::bit_cast<std::uint32_t>(clamp_volume(volume))), muted_(muted) {}

float SoundShared::volume() const { return std::bit_cast<float>(volume_bits_.load(std::memory_order_relaxed)); }

void SoundShared::set_volume(float volume) {
    volume_bits_.store(std::bit_cast<std::uint32_t>(clamp_volume(volume)), std::memory_order_relaxed);
}

float SoundShared::clamp_volume(float volume) {
    // Tested before the clamp because comparisons with NaN are false, so std::clamp would hand the
    // NaN back. Ordinary values are cut: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    if (std::isnan(volume)) {
        return 1.0f;
    }
    return std::clamp(volume, 0.0f, 1.0f);
}

WindowContext::WindowContext(Settings live_settings, bool dark_theme, TimePoint start)
    : settings(std::move(live_settings)), last_mouse_move(start), dark(dark_theme) {}

bool WindowContext::send_capture(CaptureCommand command) {
    if (!capture_link) {
        return false;
    }
    capture_link->sender.send(std::move(command));
    return true;
}

bool WindowContext::send_sound(SoundRequest request) {
    if (!sound_link) {
        return false;
    }
    sound_link->sender.send(std::move(request));
    return true;
}

namespace {
template <class Message, class QuitMessage>
void stop_worker(std::optional<WorkerLink<Message>>& link, QuitMessage quit) {
    // Lets a second stop pass without effect. The join below blocks the calling thread until the
    // worker has returned, so the quit message has to be sent before it.
    if (!link) {
        return;
    }
    link->sender.send(Message{quit});
    link->sender.reset();
    link->thread.join();
    link.reset();
}
} // namespace

void WindowContext::stop_capture() { stop_worker(capture_link, capture_command::Quit{}); }

void WindowContext::stop_sound() { stop_worker(sound_link, sound_request::Quit{}); }

void WindowContext::stop_workers() {
    // One after the other: the sound worker gets its quit message only when the capture thread has
    // ended, so the two waits add up.
    stop_capture();
    stop_sound();
}

} // namespace ls

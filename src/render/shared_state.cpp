/*
 * The setters here store a value, under a lock for the grouped fields or into an atomic for single
 * ones, and then signal the wake event so that the render thread takes another pass. The lock is
 * released before the signal, so the woken thread does not run straight into it. The refresh rate
 * is the one setter that stays silent.
 */
#include "render/shared_state.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace ls {
namespace {

// right − left (or bottom − top) with the floor of 1, without overflow even
// for a nonsensical rectangle.
std::uint32_t extent(std::int32_t low, std::int32_t high) {
    const std::int64_t length = static_cast<std::int64_t>(high) - static_cast<std::int64_t>(low);
    // An empty or inverted pair gives 1. The widest pair, 2147483647 and -2147483648, gives
    // 4294967295, which just fits the result type.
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
    // Stored outside the size lock, so a reader may briefly pair the new DPI with the old size.
    dpi_.store(floor_dpi(window_dpi), std::memory_order_relaxed);
    {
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
    // The guard is a temporary that dies at the end of this statement, before wake() runs.
    state_.lock()->notice = Notice{std::move(text), set_at};
    wake();
}

void SharedState::push_render_choices(const RenderChoices& choices) {
    {
        // One lock spans all six stores, so the render thread cannot see a mixture of two devices'
        // choices.
        auto state = state_.lock();
        state->sharp = choices.sharp;
        state->range = choices.range;
        state->matrix = choices.matrix;
        state->hdr = choices.hdr;
        state->deinterlace = choices.deinterlace;
        state->aspect = choices.aspect;
    }
    wake();
}

void SharedState::set_refresh_rate(double hz) { state_.lock()->refresh_hz = hz; }

void SharedState::request_screenshot() {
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

} // namespace ls

/*
 * Builds the window record, picks the render choices for a device and controls the two workers.
 * Messages are moved into a worker's link while it exists; stopping empties the link, so later
 * sends return false instead of reaching a dead thread.
 */
#include "window/window_context.h"

#include "settings/settings.h"

#include <utility>

namespace ls {

RenderChoices render_choices(const Settings& settings, const std::optional<std::string>& current_device) {
    const DeviceSettings device = current_device ? look_up_device(settings, *current_device) : DeviceSettings{};
    return RenderChoices{settings.sharp, device.range, device.matrix, device.hdr, device.deinterlace, device.aspect};
}

WindowContext::WindowContext(Settings live_settings, bool dark_theme, TimePoint start)
    : settings(std::move(live_settings)), last_mouse_move(start), dark(dark_theme) {}

bool WindowContext::send_capture(CaptureCommand command) {
    if (!capture_link) {
        return false;
    }
    capture_link->send(std::move(command));
    return true;
}

bool WindowContext::send_sound(SoundRequest request) {
    if (!sound_link) {
        return false;
    }
    sound_link->send(std::move(request));
    return true;
}

namespace {
template <class Message, class QuitMessage>
void stop_worker(std::optional<WorkerLink<Message>>& link, QuitMessage quit) {
    if (!link) {
        return;
    }
    link->send(Message{quit});
    // This blocks until the worker's thread has ended, so the worker must not be waiting for the
    // calling thread at that moment.
    link->stop();
    link.reset();
}
} // namespace

void WindowContext::stop_capture() { stop_worker(capture_link, capture_command::Quit{}); }

void WindowContext::stop_sound() { stop_worker(sound_link, sound_request::Quit{}); }

// The waits add up: sound gets its quit message only after the capture thread has been joined.
void WindowContext::stop_workers() {
    stop_capture();
    stop_sound();
}

} // namespace ls

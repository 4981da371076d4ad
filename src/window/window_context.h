#pragma once
// The UI thread's record behind the main window (WindowContext) and the links
// to the workers it commands.

#include "audio/sound_shared.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/thread.h"
#include "capture/capture_commands.h"
#include "capture/capture_shared.h"
#include "render/shared_state.h"
#include "settings/settings_model.h"
#include "window/desktop.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ls {

// A worker reached through its command channel, with its thread. Destroying a
// link stops the worker on any path: the sender goes first, so the worker sees
// its channel close and ends, and only then is the thread joined.
template <class Message>
class WorkerLink {
public:
    WorkerLink(Sender<Message> sender, Thread thread) : thread_(std::move(thread)), sender_(std::move(sender)) {}
    WorkerLink(WorkerLink&&) noexcept = default;
    WorkerLink& operator=(WorkerLink&&) = delete;
    ~WorkerLink() { stop(); }

    void send(Message message) const { sender_.send(std::move(message)); }
    // Drops the sending end and waits for the thread. Idempotent.
    void stop() {
        sender_.reset();
        if (thread_.joinable()) thread_.join();
    }

private:
    // Member order matters: the thread outlives the sender.
    Thread thread_;
    Sender<Message> sender_;
};

// The render choices of the device shown: sharp from the settings, the other
// five from the device's entry (found by its device key), all "auto" when no
// device is shown or it has no entry.
RenderChoices render_choices(const Settings& settings, const std::optional<std::string>& current_device);

// The UI thread's record behind the main window (GWLP_USERDATA). Created by the
// main thread at start-up, freed after the message loop; only the UI thread
// touches it, so nothing in it is locked.
struct WindowContext {
    WindowContext(Settings live_settings, bool dark_theme, TimePoint start);

    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    // Absent once the worker has been stopped.
    std::optional<WorkerLink<CaptureCommand>> capture_link;
    std::optional<WorkerLink<SoundRequest>> sound_link;
    std::string last_title;                           // last text given to SetWindowTextW
    Settings settings;                                // the only live copy
    std::optional<std::string> current_device;        // link of the device shown
    std::optional<WindowPlacement> saved_placement;   // remembered on entering full screen
    TimePoint last_mouse_move;
    std::optional<TimePoint> dirty_since;             // first unsaved settings change
    std::shared_ptr<SharedState> shared;
    std::shared_ptr<CaptureShared> capture_shared;
    std::shared_ptr<SoundShared> sound_shared;
    std::uint32_t tick = 0;                           // housekeeping ticks, wraps
    bool dark = true;
    bool cursor_hidden = false;

    // Queue a message for the worker; false (and nothing sent) once it has been
    // stopped. Never blocks.
    bool send_capture(CaptureCommand command);
    bool send_sound(SoundRequest request);
    // Send the quit message, drop the sending end, wait for the thread, mark
    // the link absent. Nothing happens when the link is already absent.
    void stop_capture();
    void stop_sound();
    // Capture first, then sound: the order of the close handling.
    void stop_workers();
};

} // namespace ls

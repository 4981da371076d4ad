/*
 * Runs the capture thread: one loop that picks a device, opens it by the direct or the Windows
 * route and answers commands, run events and signal changes. Each pass searches if that is due,
 * waits for one command, drains the events of the run and checks the Magewell signal. A changed
 * setting, a failed run or a new signal reopens nothing itself: it stops the run and moves
 * next_search_, so search() is the one place where runs begin. Results for the other threads go
 * into the locked status block; the loop's own fields are used by this thread alone once it runs
 * and have no lock.
 */
#include "capture/capture_thread.h"

#include "capture/devices.h"
#include "capture/direct_capture.h"
#include "capture/formats.h"
#include "capture/outcome.h"
#include "capture/reader_callback.h"

#include <map>
#include <type_traits>
#include <utility>
#include <variant>

namespace ls {

namespace {

// The source is kept beside the reader because ending the run has to call shutdown() on it.
struct WindowsRun {
    std::shared_ptr<MediaSource> source;
    std::shared_ptr<SourceReader> reader;
    std::shared_ptr<ReaderCallback> callback;
};

// One capture run. Its events come through a channel of its own, so that a
// late answer of a run already stopped cannot restart the next one.
struct Run {
    std::optional<WindowsRun> windows;
    std::unique_ptr<DirectRun> direct;
    Receiver<CaptureEvent> events;
};

struct WindowsOpen {
    std::optional<WindowsRun> run;
    CaptureState failure; // when no run
};

WindowsOpen open_failed(CaptureState state) { return {std::nullopt, std::move(state)}; }

// A failed call, or a call that succeeded without giving an object (counts as 0).
template <class T>
CaptureState opened_failure(const Opened<T>& opened) {
    return hresult_outcome(failed(opened.hr) ? opened.hr : hr_ok);
}

bool is_magewell(const std::string& link) { return is_magewell_pcie(link) || is_magewell_usb(link); }

// Holds at most one run. While run_ is empty, next_search_ says when to look for a device; while
// it is set, the same timer only checks whether the chosen device has come back.
class CaptureLoop {
public:
    CaptureLoop(CapturePlatform platform, CaptureStart start)
        : video_(std::move(platform.video)), library_(std::move(platform.library)), clock_(std::move(platform.clock)),
          shared_(std::move(start.shared)), commands_(std::move(start.commands)), requested_(std::move(start.device)),
          target_rate_(start.target_rate), route_(start.route) {}

    void run() {
        video_->thread_started();
        // Due at once, so the first pass searches without waiting for an interval.
        next_search_ = clock_();
        last_signal_check_ = clock_();
        while (true) {
            if (clock_() >= next_search_) {
                if (!run_)
                    search();
                else
                    return_to_chosen();
            }
            if (!wait_command()) break;
            drain_events();
            check_signal();
        }
        // Comes before thread_ending(), so that the reader and source are let go while the
        // platform still counts this thread as started.
        stop_run();
        video_->thread_ending();
    }

private:
    // ---- search and route decision ----

    void search() {
        const std::optional<CaptureDevice> chosen = choose_device(video_->list_devices(), requested_);
        // Assigned even when nothing was found, which also ends the signal checks on a device that
        // is gone.
        current_ = chosen;
        if (!chosen) {
            auto s = shared_->status().lock();
            s->state = CaptureState{CaptureState::Kind::NoDevice, {}};
            s->device.reset();
            s->direct.reset();
            next_search_ = clock_() + search_interval;
            return;
        }
        shared_->status().lock()->state = CaptureState{CaptureState::Kind::Opening, {}};
        const std::string key = device_key(chosen->link);
        const bool fixed = has_fixed_format(key);

        DirectStatus route = DirectStatus::of(DirectStatus::Kind::OtherCard);
        bool direct_started = false;
        if (is_magewell_pcie(chosen->link)) {
            // The order decides which status is shown: the route setting comes before a fixed
            // format, and that before a remembered failure. With WindowsOnly and a fixed format
            // the status is Off, not FixedFormat.
            if (route_ == RouteMode::WindowsOnly) {
                route = DirectStatus::of(DirectStatus::Kind::Off);
            } else if (fixed) {
                route = DirectStatus::of(DirectStatus::Kind::FixedFormat);
            } else if (auto it = failures_.find(key); it != failures_.end()) {
                // A device whose direct run failed is not tried directly again until a device or
                // route command empties failures_.
                route = DirectStatus::failed(it->second);
            } else {
                direct_started = start_direct(*chosen, key, route);
            }
        } else if (is_magewell_usb(chosen->link)) {
            route = DirectStatus::of(DirectStatus::Kind::MagewellUsb);
        }

        if (direct_started) {
            list_formats_for_direct(chosen->link);
        } else if (route_ == RouteMode::DirectOnly) {
            // DirectOnly does not fall back to Windows. The name of the status becomes the failure
            // text, such as "Failed(No(NoSignal))" in kind and text, and as there is no run the
            // search repeats after search_interval.
            auto s = shared_->status().lock();
            s->direct = route;
            s->state = CaptureState::failed(direct_status_name(route));
        } else {
            auto [events_in, events_out] = make_channel<CaptureEvent>();
            WindowsOpen opened = open_windows(*chosen, std::move(events_in));
            {
                // Locked only after open_windows() has returned, because that call locks the
                // status itself.
                auto s = shared_->status().lock();
                s->device = *chosen;
                s->direct = route;
                // Latency figures come from direct runs, so those of an earlier one must not stand
                // beside a Windows run.
                s->latency_present = 0;
                s->latency_ms = 0.0f;
                s->state = opened.run ? CaptureState{CaptureState::Kind::Running, {}} : opened.failure;
            }
            if (opened.run) {
                run_.emplace();
                run_->windows = std::move(opened.run);
                run_->events = std::move(events_out);
            }
        }
        // Counted from the end of the search, so a slow open does not make the next one due
        // straight away.
        next_search_ = clock_() + search_interval;
    }

    // A run on a stand-in for the chosen device (it was unplugged at the
    // search) gives way as soon as the chosen device is listed again; the
    // list is read once per search interval, and only while standing in.
    void return_to_chosen() {
        next_search_ = clock_() + search_interval;
        // Nothing to return to in automatic mode, or when the last search already picked the
        // requested device.
        if (!requested_ || !current_ || device_key(current_->link) == device_key(*requested_)) return;
        const std::optional<CaptureDevice> choice = choose_device(video_->list_devices(), requested_);
        if (choice && device_key(choice->link) == device_key(*requested_)) restart_now();
    }

    // Starts the direct thread and waits for its report. On failure `route`
    // holds the reported status; a Failed text is remembered for the device.
    bool start_direct(const CaptureDevice& device, const std::string& key, DirectStatus& route) {
        if (!library_) {
            route = DirectStatus::no(DirectReason::NoLibrary);
            return false;
        }
        // The direct thread clears latency_present when it starts; the mean of a
        // previous run must not outlive it either. No run exists now, so nothing
        // else writes the field.
        shared_->status().lock()->latency_ms = 0.0f;
        auto [events_in, events_out] = make_channel<CaptureEvent>();
        DirectStartOutcome outcome = start_direct_run(*library_, shared_, std::move(events_in), device);
        if (outcome.run) {
            run_.emplace();
            run_->direct = std::move(outcome.run);
            run_->events = std::move(events_out);
            // device, direct and the other fields were written by the direct thread.
            shared_->status().lock()->state = CaptureState{CaptureState::Kind::Running, {}};
            return true;
        }
        // An outcome with neither a run nor a status counts as Failed("thread").
        route = outcome.status.value_or(DirectStatus::failed("thread"));
        // A No answer is not remembered, so the next search tries the direct route again; a Failed
        // one blocks it for this device.
        if (route.kind == DirectStatus::Kind::Failed) failures_[key] = route.text;
        return false;
    }

    // The menu lists the device's formats on the direct route too.
    void list_formats_for_direct(const std::string& link) {
        Opened<MediaSource> source = video_->open_source(link);
        // Only the format list depends on this second opening, so a failure is not reported and
        // the direct run goes on.
        if (failed(source.hr) || !source.object) return;
        // No callback is needed: this reader requests no samples and is gone before the function
        // returns.
        Opened<SourceReader> reader = video_->create_reader(*source.object, nullptr);
        if (succeeded(reader.hr) && reader.object) {
            std::vector<NativeFormat> formats = list_native_formats(*reader.object);
            shared_->status().lock()->formats = std::move(formats);
        }
        // The reader is released before its source is shut down, the same order as in the failure
        // paths of open_windows().
        reader.object.reset();
        source.object->shutdown();
    }

    // ---- the Windows route ----

    WindowsOpen open_windows(const CaptureDevice& device, Sender<CaptureEvent> events) {
        Opened<MediaSource> source = video_->open_source(device.link);
        if (source.attrs_failed || failed(source.hr) || !source.object) {
            // An object that came together with an error still has to be shut down.
            if (source.object) source.object->shutdown();
            return open_failed(source.attrs_failed ? CaptureState::failed("attrs") : opened_failure(source));
        }
        // Ends an attempt that already has a source. It does not touch the reader, so callers
        // reset that first.
        auto shut_down = [&](CaptureState state) {
            source.object->shutdown();
            return open_failed(std::move(state));
        };

        CallbackClocks clocks;
        clocks.monotonic = clock_;
        auto callback = std::make_shared<ReaderCallback>(shared_, std::move(events), clocks);
        Opened<SourceReader> reader = video_->create_reader(*source.object, callback);
        if (reader.attrs_failed || failed(reader.hr) || !reader.object) {
            reader.object.reset();
            return shut_down(reader.attrs_failed ? CaptureState::failed("attrs") : opened_failure(reader));
        }

        std::vector<NativeFormat> formats = list_native_formats(*reader.object);
        std::optional<Signal> signal;
        if (is_magewell(device.link)) signal = read_signal(device.link).signal;

        const std::optional<ModeChoice> fixed = fixed_format(device_key(device.link));
        // The fixed format, the signal and the target rate all go into the choice; an empty result
        // ends the attempt, as there is nothing to apply.
        const std::optional<NativeFormat> chosen = choose_device_format(formats, fixed, signal, target_rate_);
        if (!chosen) {
            reader.object.reset();
            return shut_down(CaptureState::failed(no_format_text));
        }

        ApplyResult applied = apply_format(*reader.object, *chosen, signal, fixed.has_value());
        if (!applied.ok()) {
            reader.object.reset();
            return shut_down(applied.failure);
        }

        // The callback needs its format and reader before the first read_sample(), since the
        // answer can arrive on another thread as soon as a request is out.
        callback->set_format(applied.applied->stream);
        callback->attach_reader(reader.object);
        {
            // Also written before the first request: the callback updates current, measured_fps
            // and current_color, and these starting values would overwrite what it had reported.
            auto s = shared_->status().lock();
            s->device = device;
            s->formats = std::move(formats);
            s->current = applied.applied->current;
            s->signal = signal;
            s->converted = applied.applied->converted;
            s->measured_fps = 0.0;
            s->current_color = applied.applied->stream.color;
        }

        WindowsRun run{source.object, reader.object, callback};
        const Hresult hr = reader.object->read_sample();
        if (failed(hr)) {
            // The callback has been given the reader by now, so shut_down() is not enough and the
            // full stop order applies.
            stop_windows(run);
            return open_failed(hresult_outcome(hr));
        }
        return {std::move(run), {}};
    }

    // The reader leaves the callback first, so an answer still being handled
    // issues no further request; the stop does not wait for it.
    static void stop_windows(WindowsRun& run) {
        run.callback->detach_reader().reset();
        run.reader->flush();
        run.source->shutdown();
        // The run's own references go last, because flush() and shutdown() above still need them.
        run.reader.reset();
        run.callback.reset();
        run.source.reset();
    }

    // Does nothing without a run, so callers need not check. Resetting run_ also drops its
    // receiver, and with it the events not yet read.
    void stop_run() {
        if (!run_) return;
        if (run_->direct) run_->direct->stop();
        if (run_->windows) stop_windows(*run_->windows);
        run_.reset();
    }

    // ---- commands and events ----

    // False when the loop should end.
    bool wait_command() {
        std::optional<CaptureCommand> command;
        // This wait also paces the loop: with no command, events and the signal are looked at
        // after command_wait at the latest.
        const ReceiveStatus received = commands_.receive(command, command_wait);
        // A closed channel can bring no further command, so it ends the loop just as Quit does.
        if (received == ReceiveStatus::Closed) return false;
        if (received == ReceiveStatus::Timeout) return true;
        return std::visit([&](auto& c) { return handle(c); }, *command);
    }

    bool handle(capture_command::SelectDevice& c) {
        requested_ = std::move(c.link);
        // Choosing a device, even the same one, gives the direct route a new try.
        failures_.clear();
        restart_now();
        return true;
    }
    bool handle(capture_command::SetFixedFormat& c) {
        // Stored under the same device_key() form that fixed_format() is asked with.
        const std::string key = device_key(c.key);
        {
            // The lock ends with this block, so the run is not stopped while it is held.
            auto fixed = shared_->fixed_formats().lock();
            if (c.mode)
                (*fixed)[key] = *c.mode;
            else
                fixed->erase(key);
        }
        // failures_ is left alone: after the format is released, an earlier direct failure still
        // keeps the device off the direct route.
        restart_now();
        return true;
    }
    bool handle(capture_command::SetRoute& c) {
        route_ = c.mode;
        failures_.clear();
        restart_now();
        return true;
    }
    bool handle(capture_command::Quit&) { return false; }

    // Only stops the run and makes the search due; the search itself happens at the top of the
    // next pass.
    void restart_now() {
        stop_run();
        next_search_ = clock_();
    }

    void drain_events() {
        if (!run_) return;
        bool marked = false;
        // Everything waiting is taken in one go, so a ReadError followed by StreamEnded leads to a
        // single restart. StreamEnded needs no branch, as marking is all it does.
        while (std::optional<CaptureEvent> event = run_->events.try_receive()) {
            marked = true;
            if (const auto* e = std::get_if<capture_event::ReadError>(&*event)) {
                // Stays visible until the next search replaces it, so the delay below is also the
                // time this outcome can be read.
                shared_->status().lock()->state = hresult_outcome(e->hr);
            } else if (const auto* d = std::get_if<capture_event::DirectFailed>(&*event)) {
                // Remembered under the device key so that the next search passes over the direct
                // route instead of running into the same failure.
                if (current_) failures_[device_key(current_->link)] = d->text;
            }
        }
        if (marked) {
            stop_run();
            // Unlike restart_now() this waits first, so a device that keeps failing is not
            // reopened on every pass.
            next_search_ = clock_() + restart_delay;
        }
    }

    // ---- Magewell signal watch ----

    RawSignalStatus read_signal(const std::string& link) {
        return library_ ? library_->read_signal_status(link) : RawSignalStatus{};
    }

    void check_signal() {
        const TimePoint t = clock_();
        if (t - last_signal_check_ < signal_check_interval) return;
        last_signal_check_ = t;
        if (!current_ || !is_magewell(current_->link)) return;

        const RawSignalStatus raw = read_signal(current_->link);
        std::optional<Signal> previous;
        {
            // The old signal is read and the new one stored under one lock, because the direct
            // thread writes this field too.
            auto s = shared_->status().lock();
            previous = s->signal;
            s->signal_state = raw.signal_state;
            s->signal = raw.signal;
        }
        // A direct run follows the signal itself; a fixed format stays as it is.
        if (run_ && !run_->direct && !has_fixed_format(device_key(current_->link)) && raw.signal &&
            (!previous || !(*previous == *raw.signal))) {
            // Going from 1920x1080 to 1280x720 restarts the run so that a format is chosen for the
            // new signal. A lost signal is stored as empty and keeps the run; when it returns,
            // previous is empty, so even the same mode counts as a change.
            restart_now();
        }
    }

    std::optional<ModeChoice> fixed_format(const std::string& key) {
        auto fixed = shared_->fixed_formats().lock();
        auto it = fixed->find(key);
        if (it == fixed->end()) return std::nullopt;
        // Handed out as a copy, so the caller uses it without holding the lock.
        return it->second;
    }
    bool has_fixed_format(const std::string& key) { return fixed_format(key).has_value(); }

    const std::shared_ptr<VideoPlatform> video_;
    const std::shared_ptr<MagewellLibrary> library_;
    const std::function<TimePoint()> clock_;
    const std::shared_ptr<CaptureShared> shared_;
    Receiver<CaptureCommand> commands_;

    std::optional<std::string> requested_;
    const double target_rate_;
    RouteMode route_;
    std::map<std::string, std::string> failures_; // device key -> direct-route failure text
    // Stays set when a run stops, so the signal is still watched between runs.
    std::optional<CaptureDevice> current_;         // chosen by the last search
    TimePoint next_search_{};
    TimePoint last_signal_check_{};
    std::optional<Run> run_;
};

} // namespace

// Runs the loop on the calling thread and returns only after Quit or once the command channel is
// closed.
void run_capture_loop(CapturePlatform platform, CaptureStart start) {
    CaptureLoop loop(std::move(platform), std::move(start));
    loop.run();
}

ThreadStart start_capture_thread(CapturePlatform platform, CaptureStart start) {
    // std::function needs a copyable body; the loop itself is move-only.
    auto loop = std::make_shared<CaptureLoop>(std::move(platform), std::move(start));
    // The captured pointer keeps the loop alive for as long as the thread body exists, after this
    // function has returned. The loop is built on the caller's thread but used only on the new
    // one.
    return start_thread("aufnahme", [loop] { loop->run(); });
}

} // namespace ls

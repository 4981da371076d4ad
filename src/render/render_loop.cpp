#include "render/render_loop.h"

#include "render/geometry.h"
#include "render/gpu_plan.h"
#include "render/overlay.h"
#include "render/render_params.h"
#include "render/statistics.h"
#include "render/thread_apartment.h"
#include "shot/screenshot_job.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace ls {

Duration second_field_delay(const std::optional<NativeFormat>& current) {
    const double fps = current ? current->rate() : 30.0;
    const double clamped = std::clamp(fps, 10.0, 120.0);
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(0.5 / clamped));
}

namespace {

using std::chrono::milliseconds;

// Milliseconds until a point, rounded up so that a wait never ends just short
// of it (which would turn into a run of zero-timeout waits), within 0…cap.
milliseconds until(TimePoint from, TimePoint to, milliseconds cap) {
    if (to <= from) return milliseconds(0);
    return std::min(std::chrono::ceil<milliseconds>(to - from), cap);
}

// The choices a picture was converted with, to notice a changed choice.
struct InForce {
    RenderChoices choices;
    RenderParams params;
    FieldOrder order = FieldOrder::Progressive;
    ColorInfo color; // of the frame last uploaded, for conversions without a new frame
};

class RenderLoop {
public:
    RenderLoop(RenderPlatform platform, RenderStart start)
        : p_(std::move(platform)), s_(std::move(start)), overlay_(s_.language),
          frequency_(p_.counter_frequency > 0 ? p_.counter_frequency : perf_frequency()),
          stats_(p_.clock(), frequency_) {
        const TimePoint t = p_.clock();
        monitor_checked_ = t - std::chrono::seconds(10);
        signal_refreshed_ = t - std::chrono::seconds(5);
    }

    void run() {
        log_ = p_.open_log();
        while (!s_.state->quit_requested()) {
            if (!pass()) break;
        }
        renderer_.reset();
        // A request still waiting for a picture gets its answer before the end.
        if (shot_deadline_) p_.ui->screenshot_saved(false);
        for (Worker& worker : workers_) worker.thread.join();
        workers_.clear();
        p_.ui->render_finished();
        log_.reset();
    }

private:
    bool quit() const { return s_.state->quit_requested(); }
    TimePoint time() const { return p_.clock(); }

    // One turn of the loop; false once quit is seen.
    bool pass();
    bool create(const ClientSize& client);
    void drop_renderer();
    // Waits out the creation retry on the wake event alone, so that frames do
    // not spin the loop while there is no renderer and quit still ends it at once.
    void retry_pause();
    bool take_frame(const RenderChoices& choices, TimePoint pass_time);
    bool reconvert(const RenderParams& params, std::optional<std::uint32_t> field);
    bool has_picture() const { return renderer_ && renderer_->info().params.sharp != sharp_not_converted; }
    // Frames reach the capture slot: the newest arrived within half a second.
    bool frames_arriving() const;
    // Takes a screenshot request and answers it, or keeps it while a picture
    // is about to come.
    void serve_screenshot();
    void screenshot();
    // Hands the picture to a new screenshot worker; false when none started.
    bool start_worker(PictureRows picture);
    bool fields_active(const RenderChoices& choices) const;
    bool present(const ClientSize& client, TimePoint pass_start);

    RenderPlatform p_;
    RenderStart s_;
    OverlayBuilder overlay_;
    std::int64_t frequency_;
    RenderStatistics stats_;
    std::unique_ptr<LogSink> log_;
    std::string log_line_;
    std::string colour_;

    std::unique_ptr<Renderer> renderer_;
    // Screenshot workers started and not yet joined; done is set by the worker
    // as its last act.
    struct Worker {
        Thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> workers_;
    bool present_pending_ = true;
    std::optional<TimePoint> field_deadline_;
    // Set while a screenshot request waits for the next frame's picture.
    std::optional<TimePoint> shot_deadline_;
    std::optional<InForce> in_force_;
    bool frame_shown_pending_ = false;
    bool drawn_once_ = false;
    std::int64_t last_arrival_ = 0;
    bool hdr_monitor_ = false;
    TimePoint monitor_checked_;
    std::optional<TextKey> signal_message_;
    TimePoint signal_refreshed_;
};

bool RenderLoop::pass() {
    // The waitable only while something waits to be presented, so an
    // idle loop does not wake at the display's rate.
    Event* const latency = renderer_ ? renderer_->info().frame_latency : nullptr;
    std::array<Event*, 3> events{&s_.capture->frame_event(), &s_.state->wake_event(), nullptr};
    std::size_t count = 2;
    const bool with_waitable = latency != nullptr && present_pending_;
    if (with_waitable) events[count++] = latency;
    const TimePoint wait_start = time();
    const milliseconds timeout =
        field_deadline_ ? until(wait_start, *field_deadline_, render_idle_wait) : render_idle_wait;
    const std::optional<std::size_t> woke = p_.wait(std::span<Event* const>(events.data(), count), timeout);
    const TimePoint pass_start = time();
    stats_.add_wait(pass_start - wait_start);

    if (quit()) return false;
    const bool waitable_fired = with_waitable && woke == std::size_t{2};
    // The overlay is redrawn at least every 100 ms even without frames.
    if (!woke || *woke == 1) present_pending_ = true;

    const ClientSize client = s_.state->client_size();
    if (!renderer_ && !create(client)) {
        serve_screenshot();
        retry_pause();
        return !quit();
    }
    {
        const RendererInfo& info = renderer_->info();
        if (info.swap_width != client.width || info.swap_height != client.height || !info.has_back_buffer) {
            if (!renderer_->resize(client.width, client.height).ok()) {
                drop_renderer();
                return !quit();
            }
        }
    }

    RenderChoices choices;
    {
        auto fields = s_.state->state().lock();
        choices = {fields->sharp, fields->range, fields->matrix, fields->hdr, fields->deinterlace, fields->aspect};
    }

    if (!take_frame(choices, pass_start)) return !quit();
    if (!renderer_) return !quit();

    // HDR output follows the monitor (checked every 2 s) and the picture.
    const TimePoint t = time();
    if (t - monitor_checked_ > hdr_monitor_check_interval) {
        hdr_monitor_ = p_.graphics->check_hdr_monitor();
        monitor_checked_ = t;
    }
    const bool want_hdr = hdr_monitor_ && has_picture() && in_force_ && is_hdr(in_force_->params.transfer);
    if (want_hdr != renderer_->info().hdr_output) {
        if (!renderer_->set_hdr_output(want_hdr).ok()) {
            drop_renderer();
            return !quit();
        }
        present_pending_ = true;
    }

    if (has_picture() && in_force_) {
        const RenderParams& rp = in_force_->params;
        build_colour_text(colour_,
                          ColourLine{rp.matrix, rp.full_range, rp.transfer, renderer_->info().hdr_output,
                                     fields_active(choices), in_force_->choices},
                          s_.language);
        publish_colour_text(*s_.state, colour_);
    }

    serve_screenshot();
    if (!renderer_) return !quit();

    if (t - signal_refreshed_ > signal_message_refresh) {
        signal_message_ = signal_message(s_.capture->status().lock()->signal_state);
        signal_refreshed_ = t;
    }

    // Present only when the swap chain can take the picture without blocking.
    if (!waitable_fired) {
        if (!present_pending_) return !quit();
        // Read again: the renderer may have been made in this pass.
        Event* const room = renderer_->info().frame_latency;
        if (room != nullptr && !room->wait(milliseconds(0))) return !quit();
    }
    present(client, pass_start);
    return !quit();
}

bool RenderLoop::create(const ClientSize& client) {
    CreatedRenderer created = p_.graphics->create_renderer(client.width, client.height);
    if (!created.renderer) return false;
    renderer_ = std::move(created.renderer);
    s_.state->set_tearing_supported(renderer_->info().tearing_supported);
    present_pending_ = true;
    monitor_checked_ = time() - std::chrono::seconds(10);
    return true;
}

void RenderLoop::drop_renderer() {
    // The picture goes with the device: black until the next frame.
    renderer_.reset();
    present_pending_ = false;
    frame_shown_pending_ = false;
    drawn_once_ = false;
    field_deadline_.reset();
    in_force_.reset();
}

void RenderLoop::retry_pause() {
    const TimePoint until_time = time() + render_create_retry;
    Event* const wake[] = {&s_.state->wake_event()};
    for (TimePoint t = time(); !quit() && t < until_time; t = time()) {
        p_.wait(wake, until(t, until_time, render_create_retry));
    }
}

bool RenderLoop::take_frame(const RenderChoices& choices, TimePoint pass_time) {
    std::optional<CapturedFrame> frame = s_.capture->take();
    if (frame) {
        const RenderStatus uploaded = renderer_->upload(*frame);
        bool lost = uploaded.device_lost;
        if (uploaded.ok()) {
            const RenderParams params = resolve_render_params(choices, frame->color);
            const FieldOrder order = resolve_field_order(choices.deinterlace, frame->color.interlaced);
            const RenderStatus converted = renderer_->convert(params, first_field(order));
            lost = converted.device_lost;
            if (converted.ok()) {
                // A frame converted but never presented was overtaken.
                if (frame_shown_pending_) stats_.add_skipped();
                frame_shown_pending_ = drawn_once_ = present_pending_ = true;
                last_arrival_ = frame->arrival;
                if (order != FieldOrder::Progressive) {
                    std::optional<NativeFormat> current = s_.capture->status().lock()->current;
                    field_deadline_ = time() + second_field_delay(current);
                } else {
                    field_deadline_.reset();
                }
                in_force_ = InForce{choices, params, order, frame->color};
            }
        }
        // Upload and conversion are issued: the capture side may reuse the buffer.
        s_.capture->return_buffer(std::move(frame->pixels));
        if (lost) {
            drop_renderer();
            return false;
        }
        return true;
    }
    if (!in_force_ || !has_picture()) return true;

    if (field_deadline_ && pass_time >= *field_deadline_) {
        field_deadline_.reset();
        return reconvert(in_force_->params, second_field(in_force_->order));
    }
    if (choices != in_force_->choices) {
        const RenderParams params = resolve_render_params(choices, in_force_->color);
        const FieldOrder order = resolve_field_order(choices.deinterlace, in_force_->color.interlaced);
        if (order == FieldOrder::Progressive) field_deadline_.reset();
        const ColorInfo color = in_force_->color;
        if (!reconvert(params, first_field(order))) return false;
        in_force_ = InForce{choices, params, order, color};
    }
    return true;
}

bool RenderLoop::reconvert(const RenderParams& params, std::optional<std::uint32_t> field) {
    const RenderStatus converted = renderer_->convert(params, field);
    if (converted.device_lost) {
        drop_renderer();
        return false;
    }
    // A failed conversion keeps the previous picture; nothing new to show.
    if (converted.ok()) present_pending_ = true;
    return true;
}

bool RenderLoop::fields_active(const RenderChoices& choices) const {
    if (field_deadline_) return true;
    switch (choices.deinterlace) {
    case DeinterlaceChoice::Top:
    case DeinterlaceChoice::Bottom: return true;
    case DeinterlaceChoice::Off: return false;
    case DeinterlaceChoice::Auto: break;
    }
    return in_force_ && in_force_->color.interlaced.has_value();
}

bool RenderLoop::frames_arriving() const {
    const std::int64_t newest = s_.capture->newest_arrival();
    return newest != 0 && p_.counter() - newest < frequency_ / 2;
}

void RenderLoop::serve_screenshot() {
    // Requests made while one waits are answered with it.
    if (s_.state->take_screenshot_request() && !shot_deadline_) shot_deadline_ = time() + screenshot_picture_wait;
    if (!shot_deadline_) return;
    if (has_picture()) {
        shot_deadline_.reset();
        screenshot();
        return;
    }
    // The picture went with a lost device, but the capture still delivers:
    // the next frame brings it back within a frame period.
    if (frames_arriving() && time() < *shot_deadline_) return;
    shot_deadline_.reset();
    p_.ui->screenshot_saved(false);
}

void RenderLoop::screenshot() {
    if (!has_picture()) {
        p_.ui->screenshot_saved(false);
        return;
    }
    ReadBack read = renderer_->read_picture();
    const bool lost = read.status.device_lost;
    // A worker that cannot start still gets the failure notice shown.
    if (!read.status.ok() || !read.picture || !start_worker(std::move(*read.picture))) p_.ui->screenshot_saved(false);
    if (lost) drop_renderer();
}

bool RenderLoop::start_worker(PictureRows picture) {
    if (!p_.shot) return false;
    // Workers that have ended are joined here, so the list stays short.
    std::erase_if(workers_, [](Worker& worker) {
        if (!worker.done->load(std::memory_order_acquire)) return false;
        worker.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    ThreadStart started = start_screenshot_worker(
        p_.shot, ScreenshotJob{picture.width, picture.height, std::move(picture.bgra)},
        [ui = p_.ui, done](ScreenshotResult result) {
            ui->screenshot_saved(result == ScreenshotResult::Saved);
            done->store(true, std::memory_order_release);
        });
    if (!started.thread) return false;
    workers_.push_back(Worker{std::move(*started.thread), std::move(done)});
    return true;
}

bool RenderLoop::present(const ClientSize& client, TimePoint pass_start) {
    const bool live = drawn_once_ && frames_arriving();
    const std::span<const OverlayLine> lines =
        overlay_.build(*s_.capture, *s_.state, *s_.sound, OverlayInputs{live, signal_message_, time()});
    bool tearing = false;
    {
        auto fields = s_.state->state().lock();
        tearing = fields->tearing && fields->fullscreen;
    }

    PresentTiming timing;
    timing.pass_start = pass_start;
    timing.draw_start = time();
    const RendererInfo& info = renderer_->info();
    FrameDrawing drawing;
    if (has_picture()) {
        const RenderParams& rp = info.params;
        const DestRect rect = destination_rect(PictureGeometry{info.swap_width, info.swap_height, info.picture_width,
                                                               info.picture_height, rp.pixel_aspect.num,
                                                               rp.pixel_aspect.den, rp.aspect});
        drawing.picture_rect = RectF{rect.x, rect.y, rect.width, rect.height};
        drawing.mode = output_mode(rp.transfer, info.hdr_output);
        drawing.sharp = rp.sharp == 1;
    }
    drawing.overlay = OverlayDrawing{lines, overlay_scale(s_.state->dpi())};
    const RenderStatus drawn = renderer_->draw(drawing);
    if (drawn.device_lost) {
        drop_renderer();
        return false;
    }
    timing.present_start = time();
    const RenderStatus presented = renderer_->present(tearing && info.tearing_supported);
    timing.present_end = time();
    if (!presented.ok()) {
        drop_renderer();
        return false;
    }

    const std::optional<std::int64_t> shown =
        frame_shown_pending_ ? std::optional<std::int64_t>(last_arrival_) : std::nullopt;
    const PresentOutcome outcome = stats_.presented(timing, shown, p_.counter());
    frame_shown_pending_ = false;
    present_pending_ = false;
    publish_figures(*s_.state, outcome);
    if (outcome.period && log_) {
        format_log_line(log_line_, info.adapter_name, *outcome.period, client, info.hdr_output, stats_.delay_ms());
        log_->write(log_line_); // a lost line is lost; the next second tries again
    }
    return true;
}

} // namespace

void run_render_loop(RenderPlatform platform, RenderStart start) {
    RenderLoop loop(std::move(platform), std::move(start));
    loop.run();
}

ThreadStart start_render_thread(RenderPlatform platform, RenderStart start) {
    return start_thread("zeichnen", [platform = std::move(platform), start = std::move(start)]() mutable {
        ThreadApartment apartment;
        run_render_loop(std::move(platform), std::move(start));
    });
}

} // namespace ls

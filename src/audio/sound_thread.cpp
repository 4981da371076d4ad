#include "audio/sound_thread.h"

#include "audio/matching.h"
#include "audio/pump.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace ls {

namespace {

class SoundLoop {
public:
    SoundLoop(SoundPlatform platform, SoundStart start)
        : system_(std::move(platform.system)), clock_(std::move(platform.clock)), shared_(std::move(start.shared)),
          requests_(std::move(start.requests)), video_name_(std::move(start.video_name)),
          source_(std::move(start.source)), output_id_(std::move(start.output)) {}

    void run() {
        system_->thread_started();
        next_attempt_ = clock_();
        while (true) {
            if (!streams_) {
                if (clock_() >= next_attempt_) attempt();
                if (!streams_) {
                    // The idle sleep is a wait on the requests, so one is answered at once.
                    if (!wait_request(sound_idle_wait)) break;
                    continue;
                }
            } else {
                // Also after a timeout: a capture device that vanished sends no
                // more events, and only a call on it tells.
                streams_->capture().wait(sound_packet_wait);
                run_pump();
            }
            if (!drain_requests()) break;
        }
        streams_.reset();
        system_->thread_ending();
        shared_.reset();
    }

private:
    void attempt() {
        next_attempt_ = clock_() + sound_attempt_interval;
        const std::vector<SoundEndpoint> endpoints = system_->list_endpoints(SoundDirection::Capture);
        const std::optional<SoundEndpoint> source = resolve_source(source_, video_name_, endpoints);
        // Held for the whole attempt: readers see the old or the complete new result.
        auto block = shared_->status().lock();
        if (source_.kind == SoundSource::Kind::Off) {
            block->status = SoundStatus::of(SoundStatus::Kind::Off);
            block->source.reset();
            return;
        }
        if (!source) {
            block->status = SoundStatus::of(SoundStatus::Kind::NoMatch);
            block->source.reset();
            return;
        }
        block->source = *source;
        SoundOpened<SoundDevice> capture = system_->device(source->id);
        if (failed(capture.hr) || !capture.object) {
            block->status = error_of(capture.hr);
            return;
        }
        SoundOpened<SoundDevice> output = open_output_device(*system_, output_id_);
        if (failed(output.hr) || !output.object) {
            block->status = error_of(output.hr);
            return;
        }
        SoundOpened<SoundStreams> streams = system_->open_streams(*capture.object, *output.object);
        if (failed(streams.hr) || !streams.object) {
            block->status = error_of(streams.hr);
            return;
        }
        streams_ = std::move(streams.object);
        block->status = SoundStatus::of(SoundStatus::Kind::Playing);
        block->output = output.object->info();
    }

    // A failed call, or a success that gave no object (code 0).
    static SoundStatus error_of(Hresult hr) { return SoundStatus::error(hresult_text(failed(hr) ? hr : hr_ok)); }

    void run_pump() {
        const PumpResult result = pump(*streams_, *shared_);
        if (!result.ok) {
            // Closed and the retry timed before the error is shown: whoever sees
            // the error may count the retry delay from then, even when this
            // thread is held up right after publishing it.
            streams_.reset();
            next_attempt_ = clock_() + sound_retry_delay;
            auto block = shared_->status().lock();
            block->status = SoundStatus::error(hresult_text(result.hr));
            return;
        }
        const float ms = buffer_ms_of(result.padding, streams_->format().rate);
        shared_->status().lock()->buffer_ms = ms;
    }

    // Waits up to the timeout for one request and handles it with any others
    // waiting; false when the loop must end.
    bool wait_request(std::chrono::milliseconds timeout) {
        std::optional<SoundRequest> request;
        switch (requests_.receive(request, timeout)) {
        case ReceiveStatus::Closed:
            return false;
        case ReceiveStatus::Timeout:
            return true;
        case ReceiveStatus::Message:
            break;
        }
        if (!handle(std::move(*request))) return false;
        return drain_requests();
    }

    bool drain_requests() {
        while (true) {
            std::optional<SoundRequest> request;
            switch (requests_.receive(request, std::chrono::milliseconds(0))) {
            case ReceiveStatus::Closed:
                return false;
            case ReceiveStatus::Timeout:
                return true;
            case ReceiveStatus::Message:
                if (!handle(std::move(*request))) return false;
                break;
            }
        }
    }

    // False on Quit.
    bool handle(SoundRequest request) {
        return std::visit(
            [&](auto&& r) {
                using T = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<T, sound_request::Quit>) {
                    return false;
                } else if constexpr (std::is_same_v<T, sound_request::Output>) {
                    if (r.id != output_id_) {
                        output_id_ = std::move(r.id);
                        restart();
                    }
                    return true;
                } else {
                    if (r.source != source_ || r.video_name != video_name_) {
                        source_ = std::move(r.source);
                        video_name_ = std::move(r.video_name);
                        restart();
                    }
                    return true;
                }
            },
            std::move(request));
    }

    void restart() {
        streams_.reset();
        next_attempt_ = clock_();
    }

    std::shared_ptr<SoundSystem> system_;
    std::function<TimePoint()> clock_;
    std::shared_ptr<SoundShared> shared_;
    Receiver<SoundRequest> requests_;
    std::string video_name_;
    SoundSource source_;
    std::optional<std::string> output_id_;
    std::unique_ptr<SoundStreams> streams_;
    TimePoint next_attempt_{};
};

} // namespace

void run_sound_loop(SoundPlatform platform, SoundStart start) {
    SoundLoop loop(std::move(platform), std::move(start));
    loop.run();
}

ThreadStart start_sound_thread(SoundPlatform platform, SoundStart start) {
    // std::function needs a copyable body; the loop itself is move-only.
    auto loop = std::make_shared<SoundLoop>(std::move(platform), std::move(start));
    return start_thread("ton", [loop] { loop->run(); });
}

} // namespace ls

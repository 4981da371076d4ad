// The capture, sound and render threads together on the simulators, with
// their real clocks, events and channels, while a seeded generator unplugs and
// replugs the video device, changes its format, fails reads, ends its stream,
// takes sound endpoints away, fails sound calls and presents, resizes the
// window, sets notices and asks for screenshots. Once the faults stop every
// state must recover, and every thread must answer its quit.
//   LS_SOAK_SEED     replays a run (the seed is printed)
//   LS_SOAK_SECONDS  seconds of faults (default 15)

#include "audio/sim/sim_sound.h"
#include "audio/sound_shared.h"
#include "audio/sound_thread.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/event.h"
#include "capture/capture_shared.h"
#include "capture/capture_thread.h"
#include "capture/sim/sim_video.h"
#include "render/render_loop.h"
#include "render/shared_state.h"
#include "render/sim/recording_renderer.h"
#include "shot/sim/sim_shot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;

const std::string video_link =
    "\\\\?\\usb#vid_534d&pid_2109&mi_00#7&1a2b3c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
const std::string video_name = "USB Video";
constexpr const char* card_input_id = "{0.0.1.00000000}.{7a1c0e2f-card}";
constexpr const char* speakers_id = "{0.0.0.00000000}.{3b9d44aa-speakers}";
const sim::SimEndpoint card_input{card_input_id, "Digital Audio Interface (USB Video)", true, {2, 48000, true, 32}};
const sim::SimEndpoint speakers{speakers_id, "Lautsprecher (Realtek)", true, {}};

// How long each thread may take to end after its quit: the longest wait of its
// loop (250 ms for capture and sound, 100 ms for render) with room for a
// loaded machine.
constexpr auto quit_bound = 2s;
// A thread still running this long after its quit hangs: the run ends there
// with the threads' report, instead of in a join that lasts until CTest's
// timeout.
constexpr auto hang_limit = 30s;
// Recovery after the faults stop: the 2 s search and open intervals of the
// capture and sound threads, a few times over.
constexpr auto recovery_bound = 20s;

bool eventually(const std::function<bool()>& condition, Duration limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::uint32_t env_number(const char* name, std::uint32_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

class CountingUi final : public RenderUiPort {
public:
    void render_finished() override {
        std::lock_guard lock(mutex_);
        ++finished_;
    }
    void screenshot_saved(bool saved) override {
        std::lock_guard lock(mutex_);
        ++answers_;
        if (saved) ++pictures_;
    }
    int finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    int pictures() {
        std::lock_guard lock(mutex_);
        return pictures_;
    }
    int answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    std::mutex mutex_;
    int finished_ = 0;
    int answers_ = 0;
    int pictures_ = 0;
};

// The video types the device offers and switches between.
std::vector<MediaType> video_types() {
    return {sim::nv12(64, 36, 60), sim::nv12(128, 72, 50), sim::yuy2(64, 36, 30), sim::nv12(96, 54, 60000, 1001)};
}

// Presents seen by the recording renderer (its call log is off).
std::atomic<std::size_t> present_count{0};
void count_present(void*, std::int64_t) { present_count.fetch_add(1, std::memory_order_relaxed); }

struct Program {
    std::shared_ptr<sim::SimVideoPlatform> video = std::make_shared<sim::SimVideoPlatform>();
    std::shared_ptr<sim::SimSoundSystem> sound_system = std::make_shared<sim::SimSoundSystem>();
    std::shared_ptr<sim::SimShotPlatform> shots = std::make_shared<sim::SimShotPlatform>();
    std::shared_ptr<sim::RecordingGraphics> graphics = std::make_shared<sim::RecordingGraphics>([] {
        sim::RecordingOptions o;
        o.keep_calls = false; // a long run would pile up the log
        o.record_lines = false;
        o.on_present = count_present;
        return o;
    }());
    std::shared_ptr<CountingUi> ui = std::make_shared<CountingUi>();

    std::shared_ptr<CaptureShared> capture = std::make_shared<CaptureShared>(Event::create());
    std::shared_ptr<SoundShared> sound = std::make_shared<SoundShared>(0.8f, false);
    std::shared_ptr<SharedState> state;

    Sender<CaptureCommand> capture_commands;
    Sender<SoundRequest> sound_requests;
    std::optional<Thread> capture_thread, sound_thread, render_thread;

    Program() {
        Settings settings;
        settings.info = true;
        state = std::make_shared<SharedState>(settings, now(), Event::create());
        state->publish_window_size(ClientRect{0, 0, 1280, 720}, 96);
        sim::DeviceSpec device;
        device.name = video_name;
        device.link = video_link;
        device.types = video_types();
        video->add_device(device);
        sound_system->add_endpoint(SoundDirection::Capture, card_input);
        sound_system->add_endpoint(SoundDirection::Output, speakers);
    }

    void start() {
        auto [ctx, crx] = make_channel<CaptureCommand>();
        capture_commands = std::move(ctx);
        CapturePlatform capture_platform;
        capture_platform.video = video;
        CaptureStart capture_start;
        capture_start.shared = capture;
        capture_start.commands = std::move(crx);
        capture_start.route = RouteMode::WindowsOnly;
        capture_thread = std::move(start_capture_thread(std::move(capture_platform), std::move(capture_start)).thread);

        auto [stx, srx] = make_channel<SoundRequest>();
        sound_requests = std::move(stx);
        SoundPlatform sound_platform;
        sound_platform.system = sound_system;
        SoundStart sound_start;
        sound_start.shared = sound;
        sound_start.requests = std::move(srx);
        sound_start.video_name = video_name;
        sound_thread = std::move(start_sound_thread(std::move(sound_platform), std::move(sound_start)).thread);

        RenderPlatform render_platform;
        render_platform.graphics = graphics;
        render_platform.ui = ui;
        render_platform.shot = shots;
        render_platform.open_log = []() -> std::unique_ptr<LogSink> { return nullptr; };
        render_thread = std::move(
            start_render_thread(std::move(render_platform), RenderStart{state, capture, sound, Language::German}).thread);
    }

    // Thread ends, each timed from its quit. One that does not end within
    // hang_limit aborts the run with `what` and the report.
    template <class Quit>
    static Duration end_thread(std::optional<Thread>& thread, Quit quit, const char* what,
                               const std::function<std::string()>& report) {
        std::mutex mutex;
        std::condition_variable ended;
        bool joined = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!ended.wait_for(lock, hang_limit, [&] { return joined; })) {
                std::fprintf(stderr, "%s did not end within %lld s of its quit: %s\n", what,
                             static_cast<long long>(std::chrono::seconds(hang_limit).count()), report().c_str());
                std::fflush(stderr);
                std::abort();
            }
        });
        const auto start = Clock::now();
        quit();
        thread->join();
        const Duration took = Clock::now() - start;
        {
            std::lock_guard lock(mutex);
            joined = true;
        }
        ended.notify_one();
        watchdog.join();
        thread.reset();
        return took;
    }
};

// One fault at a time; the ones that take something away remember it, so that
// the next pick of the same kind (or the end of the run) puts it back.
class Faults {
public:
    Faults(Program& p, std::uint32_t seed) : p_(p), random_(seed) {}

    void one() {
        switch (pick(12)) {
        case 0: toggle_video(); break;
        case 1: p_.video->inject(video_link, sim::Answer::type_change(video_types()[pick(4)])); break;
        case 2: p_.video->inject(video_link, sim::Answer::error(hresult(0xC00D3704))); break; // MF_E_HW_MFT_FAILED_START_STREAMING
        case 3: p_.video->inject(video_link, sim::Answer::end_of_stream()); break;
        case 4: toggle_endpoint(SoundDirection::Output, speakers, output_gone_); break;
        case 5: toggle_endpoint(SoundDirection::Capture, card_input, input_gone_); break;
        case 6:
            p_.sound_system->fail(pick(2) == 0 ? sim::SoundCall::CaptureGetBuffer : sim::SoundCall::InitializeOutput,
                                  hresult(0x88890004), static_cast<int>(1 + pick(3))); // AUDCLNT_E_DEVICE_INVALIDATED
            break;
        case 7: p_.graphics->change([n = 1 + pick(2)](sim::RecordingOptions& o) { o.present_failures = n; }); break;
        case 8:
            p_.state->publish_window_size(
                ClientRect{0, 0, static_cast<std::int32_t>(pick(2000)), static_cast<std::int32_t>(pick(1200))},
                96 + 24 * pick(5));
            break;
        case 9: p_.state->request_screenshot(); break;
        case 10: p_.state->set_notice("Lautst\xc3\xa4rke " + std::to_string(pick(101)) + " %"); break;
        case 11:
            if (pick(2) == 0)
                p_.capture_commands.send(capture_command::SelectDevice{std::nullopt});
            else
                p_.sound_requests.send(sound_request::Output{pick(2) == 0 ? std::optional<std::string>(speakers_id)
                                                                          : std::nullopt});
            break;
        }
    }

    // Puts back everything taken away; no fault is left pending.
    void stop() {
        if (video_gone_) toggle_video();
        if (output_gone_) toggle_endpoint(SoundDirection::Output, speakers, output_gone_);
        if (input_gone_) toggle_endpoint(SoundDirection::Capture, card_input, input_gone_);
        p_.sound_system->clear_failures();
        p_.graphics->change([](sim::RecordingOptions& o) { o.present_failures = 0; });
        p_.state->publish_window_size(ClientRect{0, 0, 1280, 720}, 96);
    }

    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_); }
    Duration pause() { return std::chrono::milliseconds(20 + pick(300)); }

private:
    void toggle_video() {
        video_gone_ = !video_gone_;
        p_.video->set_present(video_link, !video_gone_);
    }
    void toggle_endpoint(SoundDirection direction, const sim::SimEndpoint& endpoint, bool& gone) {
        if (gone)
            p_.sound_system->add_endpoint(direction, endpoint);
        else
            p_.sound_system->remove_endpoint(endpoint.id);
        gone = !gone;
    }

    Program& p_;
    std::mt19937 random_;
    bool video_gone_ = false;
    bool output_gone_ = false;
    bool input_gone_ = false;
};

// What the threads report, for a failure message.
std::string report(Program& p) {
    const CaptureStatus c = p.capture->status().snapshot();
    const SoundStatusBlock s = p.sound->status().snapshot();
    std::string out = "capture state " + std::to_string(static_cast<int>(c.state.kind)) + " " + c.state.text;
    if (c.current) out += ", " + std::to_string(c.current->width) + "x" + std::to_string(c.current->height);
    out += ", measured fps " + std::to_string(c.measured_fps) + ", live readers " +
           std::to_string(p.video->live_readers()) + "; sound " + std::to_string(static_cast<int>(s.status.kind)) +
           " " + s.status.text + "; renderers " + std::to_string(p.graphics->live_renderers()) + ", presents " +
           std::to_string(present_count.load());
    return out;
}

TEST(Soak, ThreadsRecoverFromRandomFaultsAndAnswerQuit) {
    const std::uint32_t seed = env_number("LS_SOAK_SEED", std::random_device{}());
    const std::uint32_t seconds = env_number("LS_SOAK_SECONDS", 15);
    std::printf("soak seed %u (LS_SOAK_SEED=%u replays it), %u s of faults\n", seed, seed, seconds);
    RecordProperty("seed", static_cast<int>(seed));

    Program p;
    p.start();
    ASSERT_TRUE(p.capture_thread && p.sound_thread && p.render_thread);

    Faults faults(p, seed);
    int count = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        faults.one();
        ++count;
        std::this_thread::sleep_for(faults.pause());
    }
    faults.stop();
    std::printf("%d faults\n", count);

    // Capture: running on the device again, with a format, and frames
    // flowing (answers injected while it was away are used up by then).
    EXPECT_TRUE(eventually(
        [&] {
            const CaptureStatus s = p.capture->status().snapshot();
            return s.state.kind == CaptureState::Kind::Running && s.device && s.device->link == video_link &&
                   s.current.has_value() && s.measured_fps > 0.0;
        },
        recovery_bound))
        << "capture did not recover: " << report(p);
    // Sound: playing the card's input on the speakers again.
    EXPECT_TRUE(eventually(
        [&] {
            const SoundStatusBlock s = p.sound->status().snapshot();
            return s.status.kind == SoundStatus::Kind::Playing && s.source && s.source->id == card_input_id &&
                   s.output && s.output->id == speakers_id;
        },
        recovery_bound))
        << "sound did not recover: " << report(p);
    // Render: one renderer, presenting again.
    const std::size_t presents = present_count.load();
    EXPECT_TRUE(eventually([&] { return p.graphics->live_renderers() == 1 && present_count.load() > presents + 10; },
                           recovery_bound))
        << "render did not recover: " << report(p);
    // A screenshot request after recovery is answered, with the picture.
    const int answers = p.ui->answers();
    const int pictures = p.ui->pictures();
    p.state->request_screenshot();
    EXPECT_TRUE(eventually([&] { return p.ui->answers() > answers; }, recovery_bound))
        << "screenshot request not answered: " << report(p);
    EXPECT_GT(p.ui->pictures(), pictures) << "no picture saved after recovery: " << report(p);
    std::printf("screenshots: %d answers, %d saved\n", p.ui->answers(), p.ui->pictures());

    const auto why = [&] { return report(p); };
    const Duration render_end = Program::end_thread(p.render_thread, [&] { p.state->quit(); }, "render thread", why);
    const Duration capture_end = Program::end_thread(
        p.capture_thread, [&] { p.capture_commands.send(capture_command::Quit{}); }, "capture thread", why);
    const Duration sound_end = Program::end_thread(
        p.sound_thread, [&] { p.sound_requests.send(sound_request::Quit{}); }, "sound thread", why);
    EXPECT_LT(render_end, quit_bound);
    EXPECT_LT(capture_end, quit_bound);
    EXPECT_LT(sound_end, quit_bound);
    EXPECT_EQ(p.ui->finished(), 1);
    EXPECT_EQ(p.graphics->live_renderers(), 0u);
    EXPECT_EQ(p.video->live_readers(), 0u);
    std::printf("quit answered: render %.0f ms, capture %.0f ms, sound %.0f ms\n",
                std::chrono::duration<double, std::milli>(render_end).count(),
                std::chrono::duration<double, std::milli>(capture_end).count(),
                std::chrono::duration<double, std::milli>(sound_end).count());
}

} // namespace
} // namespace ls

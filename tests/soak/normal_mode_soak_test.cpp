// The whole normal mode on the simulated platform: run_normal_mode with the
// simulated desktop, a USB capture stick and a Pro Capture card (both routes),
// the sound system, the recording renderer and the screenshot simulator, and
// the real capture, sound and render threads with their channels. The test
// thread is the UI thread: its message loop delivers the housekeeping tick
// every 250 ms and the render thread's messages, and a seeded generator adds
// key presses, wheel turns, double clicks, resizes, DPI and display changes,
// context-menu commands, screenshots and faults of every simulator. Once the
// faults stop every state must recover, memory must have stayed flat, and
// the close through the menu must end every thread within its bound.
//   LS_SOAK_SEED     replays a run (the seed is printed)
//   LS_SOAK_SECONDS  seconds of faults (default 15)

#include "audio/sim/sim_sound.h"
#include "base/clock.h"
#include "capture/magewell_library.h"
#include "capture/sim/sim_card.h"
#include "capture/sim/sim_video.h"
#include "main/normal_mode.h"
#include "render/sim/recording_renderer.h"
#include "settings/settings_file.h"
#include "shot/shot_folder.h"
#include "shot/sim/sim_shot.h"
#include "support/process_memory.h"
#include "window/menu_commands.h"
#include "window/menu_model.h"
#include "window/sim/sim_desktop.h"
#include "window/window_messages.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;

const std::string stick_link =
    "\\\\?\\usb#vid_534d&pid_2109&mi_00#7&1a2b3c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";
const std::string stick_name = "USB Video";
const std::string card_link =
    "\\\\?\\pci#ven_1cd7&dev_0010&subsys_00011cd7&rev_00#4&3a5b&0&0008#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
const std::string card_name = "00-00 Pro Capture HDMI 4K+";
const sim::SimEndpoint stick_input{"{0.0.1.00000000}.{7a1c0e2f-stick}", "Digital Audio Interface (USB Video)", true,
                                   {2, 48000, true, 32}};
const sim::SimEndpoint card_input{"{0.0.1.00000000}.{9e33b0d1-card}", "HDMI (00-00 Pro Capture HDMI 4K+)", true,
                                  {2, 48000, true, 32}};
const sim::SimEndpoint speakers{"{0.0.0.00000000}.{3b9d44aa-speakers}", "Lautsprecher (Realtek)", true, {}};

// The largest frame of the run: the card's 1080p input, 4:2:0 at 16 bits a
// sample (P010), 3 bytes a pixel.
constexpr std::uint64_t largest_frame = 1920ull * 1080 * 3;
// A screenshot of it: the read-back (4 bytes a pixel) and the copies the
// worker and the simulators make of it (rows without alpha, the PNG, the
// simulated file, the clipboard's picture and the simulated clipboard's copy),
// at most 20 bytes a pixel together.
constexpr std::uint64_t largest_screenshot = 1920ull * 1080 * 20;
// Memory may grow after the warm-up by what the frames of a format change can
// hold: the capture pool's three buffers, the slot and the frame the render
// thread holds, the direct route's three card buffers and the one being
// copied; one screenshot in progress; and 32 MiB for the allocator's arenas of
// threads that come and go (sound and direct threads are made again at every
// open). A leak of one frame a second breaks it within a minute.
constexpr std::uint64_t memory_growth_bound =
    (3 + 1 + 1 + 3 + 1) * largest_frame + largest_screenshot + 32ull * 1024 * 1024;

// How long each thread may take to end after its quit: the longest wait of
// its loop (250 ms for capture and sound, 100 ms for render) with room for a
// loaded machine.
constexpr auto quit_bound = 2s;
// Recovery after the faults stop: the 2 s search and open intervals of the
// capture and sound threads and the 500 ms re-creation of the renderer, a few
// times over.
constexpr auto recovery_bound = 25s;
constexpr auto tick = 250ms;

std::uint32_t env_number(const char* name, std::uint32_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : fallback;
}

constexpr bool memory_is_measurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false; // shadow memory and quarantine; LeakSanitizer guards leaks there
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// The render thread's two messages, queued for the UI thread as PostMessageW does.
class UiQueue final : public RenderUiPort {
public:
    enum class Kind { Finished, Screenshot };
    struct Message {
        Kind kind;
        bool saved;
    };
    void render_finished() override { push({Kind::Finished, false}); }
    void screenshot_saved(bool saved) override { push({Kind::Screenshot, saved}); }
    std::deque<Message> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    void push(Message m) {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
    }
    std::mutex mutex_;
    std::deque<Message> messages_;
};

std::vector<MediaType> stick_types() {
    return {sim::nv12(64, 36, 60), sim::nv12(128, 72, 50), sim::yuy2(64, 36, 30), sim::nv12(96, 54, 60000, 1001)};
}
std::vector<MediaType> card_types() {
    return {sim::nv12(1920, 1080, 60), sim::nv12(1280, 720, 50), sim::p010(1920, 1080, 60), sim::yuy2(720, 576, 25)};
}
std::vector<sim::CardSignal> card_signals() {
    sim::CardSignal interlaced = sim::signal_of(1920, 1080, 30);
    interlaced.interlaced = true;
    return {sim::signal_of(1920, 1080, 60), sim::signal_of(1280, 720, 50), interlaced, sim::no_signal(),
            sim::signal_of(720, 576, 25)};
}

// Every enabled command of a menu tree.
void commands_of(const std::vector<MenuItem>& items, std::vector<std::uint32_t>& out) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Command && !item.grey) out.push_back(item.id);
        if (item.kind == MenuItem::Kind::Submenu) commands_of(item.children, out);
    }
}

// Ends the process with a message when the UI thread has not come back to its
// message loop for a while: a call into a stuck worker (a join, a lock) would
// otherwise hang until CTest's timeout without saying where.
class Watchdog {
public:
    explicit Watchdog(Duration limit) : limit_(limit), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // The UI thread is at `where` now.
    void beat(const char* where) {
        std::lock_guard lock(mutex_);
        where_ = where;
        last_ = std::chrono::steady_clock::now();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!done_) {
            changed_.wait_for(lock, 1s);
            if (!done_ && std::chrono::steady_clock::now() - last_ > limit_) {
                std::fprintf(stderr, "stuck for %.0f s at: %s\n",
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - last_).count(), where_);
                std::fflush(stderr);
                std::abort();
            }
        }
    }
    Duration limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    const char* where_ = "start-up";
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::thread thread_;
};

// The platform of the normal mode: every port a simulator, the message loop
// the soak itself.
class SoakPlatform final : public NormalModePlatform, public SimWindowEvents {
public:
    explicit SoakPlatform(std::uint32_t seed, std::uint32_t seconds)
        : desktop({SimMonitor{Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, 96, "\\\\.\\DISPLAY1", 60, true},
                   SimMonitor{Rect{1920, 0, 4480, 1440}, Rect{1920, 0, 4480, 1400}, 144, "\\\\.\\DISPLAY2", 144, true}}),
          random_(seed),
          fault_time_(std::chrono::seconds(seconds)) {
        desktop.events = this;
        sim::DeviceSpec stick;
        stick.name = stick_name;
        stick.link = stick_link;
        stick.types = stick_types();
        video->add_device(stick);
        sim::DeviceSpec card_device;
        card_device.name = card_name;
        card_device.link = card_link;
        card_device.types = card_types();
        video->add_device(card_device);
        card_channel_ = card.add_channel(card_link, sim::CardFamily::Pro, card_signals()[0]);
        sound->add_endpoint(SoundDirection::Capture, stick_input);
        sound->add_endpoint(SoundDirection::Capture, card_input);
        sound->add_endpoint(SoundDirection::Output, speakers);
        shots->change([](sim::SimShotOptions& o) { o.keep_encoded = false; });
    }

    // --- NormalModePlatform.
    Desktop* create_window(bool, std::uint32_t&) override { return &desktop; }
    void attach(MainWindow* h) override { handlers_ = h; }
    CapturePlatform capture_platform() override {
        CapturePlatform platform;
        platform.video = video;
        platform.library = library;
        return platform;
    }
    SoundPlatform sound_platform() override {
        SoundPlatform platform;
        platform.system = sound;
        return platform;
    }
    RenderPlatform render_platform() override {
        RenderPlatform platform;
        platform.graphics = graphics;
        platform.ui = ui;
        platform.shot = shots;
        platform.open_log = []() -> std::unique_ptr<LogSink> { return nullptr; };
        return platform;
    }
    // The menu as the Windows adapter opens it, with a random entry chosen.
    void open_context_menu(WindowContext& context, Desktop& on, const std::function<void()>& housekeeping) override {
        MenuSnapshot snapshot = take_menu_snapshot(context, video->list_devices(),
                                                   sound->list_endpoints(SoundDirection::Capture),
                                                   sound->list_endpoints(SoundDirection::Output));
        const MenuModel model = build_menu(snapshot, Language::German);
        std::vector<std::uint32_t> ids;
        commands_of(model.items, ids);
        ++menus_;
        if (device_choice_) {
            // Only the device entries (auto and each listed device).
            std::erase_if(ids, [](std::uint32_t id) { return id < menu_id::VideoAuto || id >= menu_id::AspectFirst; });
            device_choice_ = false;
        }
        if (ids.empty()) return;
        std::uint32_t id = menu_choice_ ? *menu_choice_ : ids[pick(ids.size())];
        // The quit entry only at the end; an id the menu did not show stands for a dismissed menu.
        if (id == menu_id::Quit && !menu_choice_) return;
        MenuServices services;
        services.ask_card_name = [this](const std::string&, const std::string&) -> std::optional<std::string> {
            if (pick(3) == 0) return std::nullopt;
            return pick(2) == 0 ? std::string("  ") : "Karte " + std::to_string(pick(100));
        };
        services.screenshot_folder = [] { return std::optional<std::string>("C:\\Users\\a\\Pictures\\Lumastrand"); };
        services.open_folder = [this](const std::string&) { ++folders_opened_; };
        services.housekeeping = housekeeping;
        run_menu_command(context, on, snapshot, model, id, now(), services);
        ++commands_;
    }
    void start_timer() override { timer_started_ = true; }
    void run_message_loop() override;

    // --- SimWindowEvents: the window procedure's answers.
    bool calc_client(Rect& proposed) override { return handlers_ != nullptr && handlers_->on_nc_calc_size(proposed); }
    void moved() override {
        if (handlers_ != nullptr) handlers_->on_move();
    }
    void sized(SizeKind kind) override {
        if (handlers_ != nullptr) handlers_->on_size(kind);
    }

    SimDesktop desktop;
    std::shared_ptr<sim::SimVideoPlatform> video = std::make_shared<sim::SimVideoPlatform>();
    sim::SimCard card{sim::CardTime::Real};
    std::shared_ptr<MagewellLibrary> library = std::make_shared<MagewellLibrary>(sim::SimCard::loader());
    std::shared_ptr<sim::SimSoundSystem> sound = std::make_shared<sim::SimSoundSystem>();
    std::shared_ptr<sim::SimShotPlatform> shots = std::make_shared<sim::SimShotPlatform>();
    std::atomic<std::size_t> presents{0};
    std::shared_ptr<sim::RecordingGraphics> graphics = std::make_shared<sim::RecordingGraphics>([this] {
        sim::RecordingOptions o;
        o.keep_calls = false; // a long run would pile up the log
        o.record_lines = false;
        o.on_present = [](void* counter, std::int64_t) {
            static_cast<std::atomic<std::size_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
        };
        o.on_present_context = &presents;
        return o;
    }());
    std::shared_ptr<UiQueue> ui = std::make_shared<UiQueue>();

    // What the run found, read after run_normal_mode has returned.
    struct Findings {
        int actions = 0;
        int screenshot_answers = 0;
        int screenshots_saved = 0;
        std::vector<std::string> unrecovered;
        std::optional<testing::ProcessMemory> warm, end;
        std::uint64_t most_after_warm_up = 0; // largest resident size seen at a sample
        Duration close_answer{};   // on_close: the capture and sound threads joined
        Duration render_answer{};  // from the close to the render thread's last message
        bool render_finished = false;
        std::optional<Settings> final_settings;
        std::chrono::steady_clock::time_point loop_left;
    } found;

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    // One pass of the message loop: the tick when due, then the render thread's messages.
    void pump();
    void random_action();
    void fault();
    void end_faults();
    std::string recovery_report();
    bool wait_pumping(const std::function<bool()>& condition, Duration limit);
    void forget_logs();

    MainWindow* handlers_ = nullptr;
    // Long enough for the slowest start-up or recovery step under a sanitizer.
    Watchdog watchdog_{60s};
    std::mt19937_64 random_;
    Duration fault_time_;
    int card_channel_ = 0;
    std::optional<std::uint32_t> menu_choice_;
    bool device_choice_ = false;
    std::chrono::steady_clock::time_point next_tick_ = std::chrono::steady_clock::now();
    bool timer_started_ = false;
    bool video_stick_gone_ = false, video_card_gone_ = false;
    bool stick_input_gone_ = false, card_input_gone_ = false, speakers_gone_ = false;
    int menus_ = 0, commands_ = 0, folders_opened_ = 0;
};

void SoakPlatform::pump() {
    watchdog_.beat("the message loop");
    if (timer_started_ && std::chrono::steady_clock::now() >= next_tick_) {
        next_tick_ += tick;
        handlers_->on_timer();
    }
    for (const UiQueue::Message& m : ui->take()) {
        if (m.kind == UiQueue::Kind::Finished) {
            found.render_finished = true;
            handlers_->on_render_finished();
        } else {
            ++found.screenshot_answers;
            if (m.saved) ++found.screenshots_saved;
            handlers_->on_screenshot_result(m.saved ? screenshot_saved : 0);
        }
    }
    // A quit entry or Alt+F4 posted WM_CLOSE.
    if (desktop.close_posted) {
        desktop.close_posted = false;
        handlers_->on_close();
    }
}

bool SoakPlatform::wait_pumping(const std::function<bool()>& condition, Duration limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        pump();
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

void SoakPlatform::random_action() {
    ++found.actions;
    switch (pick(14)) {
    case 0:
    case 1: {
        constexpr Key keys[] = {Key::Enter, Key::F11, Key::Escape, Key::Up, Key::Down, Key::B,
                                Key::F,     Key::I,   Key::M,      Key::S,  Key::T,    Key::Other};
        handlers_->on_key(keys[pick(std::size(keys))], pick(4) == 0);
        break;
    }
    case 2: handlers_->on_wheel(static_cast<std::int16_t>(pick(2) == 0 ? 120 : -240)); break;
    case 3: handlers_->on_double_click(); break;
    case 4:
        if (pick(2) == 0)
            handlers_->on_context_menu();
        else if (handlers_->on_nc_right_button_down(HitTest::Caption))
            handlers_->on_nc_right_button_up(HitTest::Caption);
        break;
    case 5: {
        // A drag of the frame: the window procedure adjusts the rectangle, then it is applied.
        const auto x = static_cast<std::int32_t>(pick(4000)) - 500, y = static_cast<std::int32_t>(pick(1400)) - 100;
        Rect proposed{x, y, x + static_cast<std::int32_t>(pick(2600)), y + static_cast<std::int32_t>(pick(1500))};
        handlers_->on_sizing(static_cast<SizingEdge>(1 + pick(8)), proposed);
        desktop.set_window_pos(ZOrder::None, proposed, swp::NoZOrder | swp::NoActivate);
        break;
    }
    case 6: {
        const std::uint32_t dpi = 96 + 24 * static_cast<std::uint32_t>(pick(5));
        const auto x = static_cast<std::int32_t>(pick(4000));
        handlers_->on_dpi_changed(dpi, Rect{x, 100, x + 640 + static_cast<std::int32_t>(pick(1000)), 900});
        break;
    }
    case 7:
        desktop.monitors[1].attached = !desktop.monitors[1].attached;
        handlers_->on_display_change();
        break;
    case 8:
        desktop.cursor = Point{static_cast<std::int32_t>(pick(4480)), static_cast<std::int32_t>(pick(1440))};
        handlers_->on_mouse_move();
        if (const std::optional<HitTest> hit = handlers_->on_nc_hit_test(desktop.cursor)) handlers_->on_set_cursor(*hit);
        break;
    default: fault(); break;
    }
}

void SoakPlatform::fault() {
    switch (pick(16)) {
    case 0:
        video_stick_gone_ = !video_stick_gone_;
        video->set_present(stick_link, !video_stick_gone_);
        break;
    case 1:
        video_card_gone_ = !video_card_gone_;
        video->set_present(card_link, !video_card_gone_);
        break;
    case 2: {
        const bool on_stick = pick(2) == 0;
        const std::vector<MediaType> types = on_stick ? stick_types() : card_types();
        video->inject(on_stick ? stick_link : card_link, sim::Answer::type_change(types[pick(types.size())]));
        break;
    }
    case 3:
        video->inject(pick(2) == 0 ? stick_link : card_link,
                      pick(2) == 0 ? sim::Answer::error(hresult(0xC00D3704)) // MF_E_HW_MFT_FAILED_START_STREAMING
                                   : sim::Answer::end_of_stream());
        break;
    case 4: card.set_signal(card_channel_, card_signals()[pick(card_signals().size())]); break;
    case 5: card.hang_captures(static_cast<int>(1 + pick(4))); break; // timeouts of the direct route
    case 6: card.fail_captures(static_cast<int>(1 + pick(3)), sim::card_result::failed); break;
    case 7: card.set_hdr_info_frame(card_channel_, pick(2) == 0 ? std::optional<std::uint8_t>(2) : std::nullopt); break;
    case 8: {
        const int which = static_cast<int>(pick(3));
        bool& gone = which == 0 ? stick_input_gone_ : which == 1 ? card_input_gone_ : speakers_gone_;
        const sim::SimEndpoint& endpoint = which == 0 ? stick_input : which == 1 ? card_input : speakers;
        if (gone)
            sound->add_endpoint(which == 2 ? SoundDirection::Output : SoundDirection::Capture, endpoint);
        else
            sound->remove_endpoint(endpoint.id);
        gone = !gone;
        break;
    }
    case 9:
        sound->fail(pick(2) == 0 ? sim::SoundCall::CaptureGetBuffer : sim::SoundCall::InitializeOutput,
                    hresult(0x88890004), static_cast<int>(1 + pick(3))); // AUDCLNT_E_DEVICE_INVALIDATED
        break;
    case 10: graphics->change([n = static_cast<unsigned>(1 + pick(2))](sim::RecordingOptions& o) { o.present_failures = n; }); break;
    case 11:
        graphics->change([on = pick(2) == 0](sim::RecordingOptions& o) {
            o.create_failures = on ? 2 : 0;
            o.hdr_monitor = on;
        });
        break;
    case 12:
        shots->change([on = pick(3) == 0](sim::SimShotOptions& o) { o.disk_free = on ? 4096 : UINT64_MAX; });
        break;
    case 13:
        video->set_stalled(pick(2) == 0 ? stick_link : card_link, pick(2) == 0);
        break;
    default: handlers_->on_key(Key::S, false); break; // screenshots, often
    }
}

void SoakPlatform::end_faults() {
    if (video_stick_gone_) video->set_present(stick_link, true);
    if (video_card_gone_) video->set_present(card_link, true);
    video->set_stalled(stick_link, false);
    video->set_stalled(card_link, false);
    video_stick_gone_ = video_card_gone_ = false;
    card.set_signal(card_channel_, card_signals()[0]);
    card.hang_captures(0);
    card.fail_captures(0, 0);
    if (stick_input_gone_) sound->add_endpoint(SoundDirection::Capture, stick_input);
    if (card_input_gone_) sound->add_endpoint(SoundDirection::Capture, card_input);
    if (speakers_gone_) sound->add_endpoint(SoundDirection::Output, speakers);
    stick_input_gone_ = card_input_gone_ = speakers_gone_ = false;
    sound->clear_failures();
    graphics->change([](sim::RecordingOptions& o) {
        o.present_failures = 0;
        o.create_failures = 0;
    });
    shots->change([](sim::SimShotOptions& o) { o.disk_free = UINT64_MAX; });
    desktop.monitors[1].attached = true;
    handlers_->on_display_change();
    // Out of full screen, and one more size for the render thread to follow.
    handlers_->on_key(Key::Escape, false);
    const auto width = static_cast<std::int32_t>(300 + pick(1200)), height = static_cast<std::int32_t>(200 + pick(700));
    desktop.set_window_pos(ZOrder::None, Rect{100, 100, 100 + width, 100 + height}, swp::NoZOrder | swp::NoActivate);
}

// The simulators' own records of a long run, and the screenshots kept in
// memory, go now and then: the memory bound is about the program.
void SoakPlatform::forget_logs() {
    video->clear_calls();
    sound->clear_calls();
    if (const std::optional<std::filesystem::path> pictures = screenshot_folder(*shots)) {
        for (const std::string& name : shots->file_names(*pictures)) shots->remove_file(*pictures / name);
    }
    if (found.warm) {
        if (const std::optional<testing::ProcessMemory> m = testing::process_memory())
            found.most_after_warm_up = std::max(found.most_after_warm_up, m->resident);
    }
}

// What is not as the settings ask, once everything is back; empty when all is.
std::string SoakPlatform::recovery_report() {
    WindowContext& c = handlers_->context();
    std::ostringstream out;
    const CaptureStatus capture = c.capture_shared->status().snapshot();
    const std::string wanted = c.settings.device.value_or("");
    const bool capture_ok = capture.state.kind == CaptureState::Kind::Running && capture.device &&
                            (wanted.empty() || capture.device->link == wanted) && capture.current.has_value() &&
                            capture.measured_fps > 0.0;
    if (!capture_ok) {
        out << "capture: state " << static_cast<int>(capture.state.kind) << " " << capture.state.text << ", device "
            << (capture.device ? capture.device->name : "none") << ", wanted '" << wanted << "', measured fps "
            << capture.measured_fps << "; ";
    }
    const SoundStatusBlock sound_status = c.sound_shared->status().snapshot();
    const bool off = c.settings.audio_source.kind == SoundSource::Kind::Off;
    const bool sound_ok = off ? sound_status.status.kind == SoundStatus::Kind::Off
                              : sound_status.status.kind == SoundStatus::Kind::Playing && sound_status.source &&
                                    sound_status.output && sound_status.output->id == speakers.id;
    if (!sound_ok) {
        out << "sound: status " << static_cast<int>(sound_status.status.kind) << " " << sound_status.status.text
            << ", source " << (sound_status.source ? sound_status.source->name : "none") << ", output "
            << (sound_status.output ? sound_status.output->name : "none") << "; ";
    }
    if (graphics->live_renderers() != 1) out << "render: " << graphics->live_renderers() << " renderers; ";
    // The render thread has applied the window's last size, and shows frames
    // of the format the status names.
    const ClientSize client = c.shared->client_size();
    const std::optional<Rect> rect = desktop.client_rect();
    const auto extent = [](std::int32_t from, std::int32_t to) { return static_cast<std::uint32_t>(std::max(1, to - from)); };
    if (!rect || client.width != extent(rect->left, rect->right) || client.height != extent(rect->top, rect->bottom))
        out << "window: the render thread's size " << client.width << "x" << client.height << " is not the client area's; ";
    const std::optional<sim::RendererView> view = graphics->current_view();
    if (view && (view->swap_width != client.width || view->swap_height != client.height))
        out << "render: swap chain " << view->swap_width << "x" << view->swap_height << " for a window of "
            << client.width << "x" << client.height << "; ";
    if (view && capture.current &&
        (view->upload_width != capture.current->width || view->upload_height != capture.current->height)) {
        out << "render: frames of " << view->upload_width.value_or(0) << "x" << view->upload_height.value_or(0)
            << " while the status names " << capture.current->width << "x" << capture.current->height << "; ";
    }
    return out.str();
}

void SoakPlatform::run_message_loop() {
    const auto started = std::chrono::steady_clock::now();
    const auto warm_up_end = started + std::min<Duration>(5s, fault_time_ / 3);
    const auto faults_end = started + fault_time_;
    auto next_forget = started + 2s;
    auto next_device = started + 3s;
    bool warm_measured = false;
    while (std::chrono::steady_clock::now() < faults_end) {
        pump();
        random_action();
        // Every few seconds another device through the menu, so that the
        // stick, the card on either route and the automatic choice all get
        // their turn.
        if (std::chrono::steady_clock::now() >= next_device) {
            device_choice_ = true;
            handlers_->on_context_menu();
            device_choice_ = false;
            next_device += std::chrono::milliseconds(1500 + pick(3000));
        }
        if (std::chrono::steady_clock::now() >= next_forget) {
            forget_logs();
            next_forget += 2s;
        }
        if (!warm_measured && std::chrono::steady_clock::now() >= warm_up_end) {
            forget_logs();
            found.warm = testing::process_memory();
            warm_measured = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + pick(120)));
    }
    end_faults();
    std::printf("%d actions, %d menus, %d menu commands, %d folders opened; frames of the stick %llu, of the card "
                "through Windows %llu, direct captures %d\n",
                found.actions, menus_, commands_, folders_opened_,
                static_cast<unsigned long long>(video->samples_delivered(stick_link)),
                static_cast<unsigned long long>(video->samples_delivered(card_link)), card.frames_written());

    // Every state as the settings ask, with frames and presents flowing.
    if (!wait_pumping([&] { return recovery_report().empty(); }, recovery_bound))
        found.unrecovered.push_back(recovery_report());
    const std::size_t before = presents.load();
    if (!wait_pumping([&] { return presents.load() > before + 10; }, recovery_bound))
        found.unrecovered.push_back("render: no presents after the faults");
    // A screenshot now, with a picture on the screen, is saved.
    const int answers = found.screenshot_answers, saved = found.screenshots_saved;
    handlers_->on_key(Key::S, false);
    if (!wait_pumping([&] { return found.screenshot_answers > answers; }, recovery_bound))
        found.unrecovered.push_back("screenshot: no answer");
    else if (found.screenshots_saved == saved)
        found.unrecovered.push_back("screenshot: failed with a picture on the screen");
    forget_logs();
    found.end = testing::process_memory();

    // The close from the menu's quit entry: WM_CLOSE, then the render thread's
    // last message, DestroyWindow, WM_DESTROY, the quit.
    menu_choice_ = menu_id::Quit;
    handlers_->on_context_menu();
    menu_choice_.reset();
    const auto close_start = std::chrono::steady_clock::now();
    desktop.close_posted = false;
    watchdog_.beat("the close (stopping the capture and sound threads)");
    handlers_->on_close();
    found.close_answer = std::chrono::steady_clock::now() - close_start;
    found.final_settings = handlers_->context().settings;
    const bool finished = wait_pumping([&] { return found.render_finished; }, 10s);
    found.render_answer = std::chrono::steady_clock::now() - close_start;
    if (finished) {
        EXPECT_TRUE(desktop.destroyed);
        handlers_->on_destroy();
        EXPECT_TRUE(desktop.quit_posted);
    }
    found.loop_left = std::chrono::steady_clock::now();
    watchdog_.beat("the end of the normal mode (joining the render thread, ending the workers)");
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double ms(Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST(NormalModeSoak, RecoversFromRandomInputAndFaultsAndClosesCleanly) {
    const std::uint32_t seed = env_number("LS_SOAK_SEED", std::random_device{}());
    const std::uint32_t seconds = env_number("LS_SOAK_SECONDS", 15);
    std::printf("normal-mode soak seed %u (LS_SOAK_SEED=%u replays it), %u s of input and faults\n", seed, seed,
                seconds);
    RecordProperty("seed", static_cast<int>(seed));

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lumastrand-soak-" + std::to_string(seed) + "-" +
                                                  std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path settings_path = folder / "einstellungen.json";

#if defined(__GLIBC__)
    // Frames and pictures (1 MiB and more) each get their own mapping, given
    // back when freed, so that the resident size follows what the program
    // holds; glibc's sliding threshold would otherwise keep freed frames in
    // its heaps at will.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    SoakPlatform platform(seed, seconds);
    NormalModeStart start;
    start.settings_path = settings_path;
    start.language = Language::German;
    const NormalModeEnd end = run_normal_mode(platform, std::move(start));
    const Duration workers_end = std::chrono::steady_clock::now() - platform.found.loop_left;
    const SoakPlatform::Findings& f = platform.found;

    EXPECT_FALSE(end.failure);
    for (const std::string& what : f.unrecovered) ADD_FAILURE() << "not recovered: " << what;
    std::printf("screenshots: %d answers, %d saved\n", f.screenshot_answers, f.screenshots_saved);

    // No thread stuck: each answered its quit within the bound.
    EXPECT_TRUE(f.render_finished) << "the render thread never sent its last message";
    EXPECT_LT(f.close_answer, quit_bound) << "capture and sound threads";
    EXPECT_LT(f.render_answer, quit_bound + quit_bound) << "render thread";
    EXPECT_LT(workers_end, quit_bound) << "render thread join and the workers' end";
    std::printf("quit answered: capture and sound %.0f ms, render %.0f ms, joins %.0f ms\n", ms(f.close_answer),
                ms(f.render_answer), ms(workers_end));
    EXPECT_EQ(platform.graphics->live_renderers(), 0u);
    EXPECT_EQ(platform.video->live_readers(), 0u);
    EXPECT_EQ(platform.card.open_handles(), 0);

    // Memory flat after the warm-up.
    ASSERT_TRUE(f.warm && f.end) << "the process's memory could not be read";
    const double mib = 1024.0 * 1024.0;
    std::printf("memory: %.1f MiB after warm-up, at most %.1f MiB after it, %.1f MiB at the end, peak %.1f MiB "
                "(bound: warm-up + %.1f MiB)\n",
                static_cast<double>(f.warm->resident) / mib, static_cast<double>(f.most_after_warm_up) / mib,
                static_cast<double>(f.end->resident) / mib, static_cast<double>(f.end->peak) / mib,
                static_cast<double>(memory_growth_bound) / mib);
    if (memory_is_measurable()) {
        EXPECT_LE(f.most_after_warm_up, f.warm->resident + memory_growth_bound);
        EXPECT_LE(f.end->resident, f.warm->resident + memory_growth_bound);
        EXPECT_LE(f.end->peak, std::max(f.warm->peak, f.warm->resident + memory_growth_bound));
    }

    // The settings file written at the close is complete and holds the last choices.
    ASSERT_TRUE(f.final_settings);
    const std::optional<Settings> stored = try_parse_settings(read_file(settings_path));
    EXPECT_TRUE(stored.has_value()) << "the settings file does not read back";
    if (stored) {
        EXPECT_TRUE(*stored == *f.final_settings) << "the file does not hold the last choices";
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace ls

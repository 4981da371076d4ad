/*
 * Checks the records that the UI thread shares with its workers, and the window context that owns
 * the worker threads. Writers change the state under a lock and then signal one wake event; the
 * render side waits on that event and rereads everything, so the tests look at both the stored
 * value and whether a signal followed. A successful wait uses up the signal, which is why the
 * tests wait after each change before they check the next one. The later tests run small worker
 * threads over channels to show that queued messages are handled before a quit, and that stopping
 * joins the thread and removes its link.
 */
#include "main/shared_state.h"
#include "main/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;

// Long enough never to fire on a loaded machine when a signal was given; the
// "nothing signalled" checks use a short poll instead.
constexpr auto signalled_wait = 10s;
// A zero wait only polls: it reports a signal that is already there and never delays the test.
constexpr auto quiet_wait = 0ms;

class SharedStateTest : public testing::Test {
protected:
    // Each test gets its own state and event, so no signal leaks from one to another. The check on
    // the event is non-fatal because a fatal one cannot be used in a function that returns a
    // value.
    std::shared_ptr<SharedState> make(const Settings& settings = {}) {
        auto event = Event::create();
        EXPECT_NE(event, nullptr);
        return std::make_shared<SharedState>(settings, start_ + 7s, std::move(event));
    }
    // A fixed point instead of the clock, so that expected times such as start_ + 7s can be
    // compared exactly.
    const TimePoint start_ = TimePoint{} + 1h;
};

TEST_F(SharedStateTest, StartsFromTheSettingsWithAutoChoices) {
    Settings settings;
    settings.sharp = true;
    settings.info = true;
    settings.tearing = true;
    // Stored for a device, yet the state below starts with Auto: no device has been chosen at
    // construction, so per-device values are not applied until push_render_choices.
    settings.devices["dev"].aspect = AspectChoice::Classic;
    auto shared = make(settings);
    {
        // The inner scope releases the lock before the accessors below are called.
        auto state = shared->state().lock();
        EXPECT_TRUE(state->sharp);
        EXPECT_TRUE(state->info);
        EXPECT_TRUE(state->tearing);
        EXPECT_FALSE(state->fullscreen);
        EXPECT_EQ(state->aspect, AspectChoice::Auto);
        EXPECT_EQ(state->hint_until, start_ + 7s);
        EXPECT_EQ(state->refresh_hz, 0.0);
        EXPECT_FALSE(state->notice.has_value());
    }
    EXPECT_EQ(shared->client_size(), (ClientSize{1, 1}));
    EXPECT_EQ(shared->dpi(), 96u);
    EXPECT_FALSE(shared->quit_requested());
    // Building the state is not a change and must leave the event unsignalled.
    EXPECT_FALSE(shared->wake_event().wait(quiet_wait));
}

struct SizeCase {
    ClientRect rect;
    std::uint32_t dpi;
    ClientSize size;
    std::uint32_t stored_dpi;
};

// Width and height are each raised to at least 1 and the DPI to at least 96, so code that divides
// by them or sizes a buffer from them never meets zero. The inverted rectangle has a width of 5 -
// 10 = -5, which becomes 1, while 97 DPI passes unchanged.
TEST_F(SharedStateTest, PublishedWindowSizeHasFloors) {
    // The distance from min to max is 4294967295, which does not fit a signed 32-bit value. The
    // last case therefore requires a subtraction that does not overflow.
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const SizeCase cases[] = {
        {{0, 0, 1280, 720}, 96, {1280, 720}, 96},
        {{0, 0, 0, 0}, 96, {1, 1}, 96},      // minimised
        {{0, 0, 0, 480}, 144, {1, 480}, 144},
        {{0, 0, 640, 0}, 120, {640, 1}, 120},
        {{10, 20, 5, 10}, 96, {1, 1}, 96},   // inverted rectangle
        {{0, 0, 800, 600}, 0, {800, 600}, 96},   // failed DPI query
        {{0, 0, 800, 600}, 72, {800, 600}, 96},
        {{0, 0, 800, 600}, 97, {800, 600}, 97},
        {{min, min, max, max}, 192, {4294967295u, 4294967295u}, 192},
    };
    auto shared = make();
    for (const SizeCase& c : cases) {
        shared->publish_window_size(c.rect, c.dpi);
        EXPECT_EQ(shared->client_size(), c.size) << c.rect.right << "x" << c.rect.bottom;
        EXPECT_EQ(shared->dpi(), c.stored_dpi);
        // Also clears the event, so every round proves its own signal.
        EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
    }
    // The separate DPI setter keeps the same floor of 96. The two calls are followed by a single
    // wait, since signals do not add up.
    shared->set_dpi(50);
    EXPECT_EQ(shared->dpi(), 96u);
    shared->set_dpi(288);
    EXPECT_EQ(shared->dpi(), 288u);
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
}

TEST_F(SharedStateTest, RenderChoicesComeFromTheShownDevice) {
    Settings settings;
    settings.sharp = true;
    // The key is in lower case. A link reported as USB#VID_1234 finds it because the lookup lowers
    // the link first; the stored keys are compared as they are.
    DeviceSettings& dev = settings.devices["\\\\?\\usb#vid_1234&pid_5678#a"];
    dev.range = RangeChoice::Full;
    dev.matrix = Matrix::Bt601;
    dev.hdr = Transfer::Hlg;
    dev.deinterlace = DeinterlaceChoice::Bottom;
    dev.aspect = AspectChoice::Ultrawide;
    // Stored under capitals: never found by a lookup.
    settings.devices["\\\\?\\USB#OTHER"].aspect = AspectChoice::Fill;

    struct Case {
        std::optional<std::string> device;
        bool found;
    };
    const Case cases[] = {
        {"\\\\?\\USB#VID_1234&PID_5678#A", true}, // the link as reported, in capitals
        {"\\\\?\\usb#vid_1234&pid_5678#a", true},
        {"\\\\?\\usb#other", false},
        {"\\\\?\\USB#OTHER", false},
        {std::nullopt, false},
    };
    auto shared = make();
    for (const Case& c : cases) {
        // Start from values that differ from both outcomes.
        {
            auto state = shared->state().lock();
            state->sharp = false;
            state->aspect = AspectChoice::Stretch;
            state->range = RangeChoice::Limited;
        }
        // Takes the device by its link, or nothing when no device is shown.
        shared->push_render_choices(settings, c.device);
        EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
        const StateFields state = shared->state().snapshot();
        // Sharpness is a general setting, so it arrives whether or not the device is found.
        EXPECT_TRUE(state.sharp);
        // An unknown or absent device yields default choices, not those left over from the device
        // before it.
        const DeviceSettings expected = c.found ? dev : DeviceSettings{};
        EXPECT_EQ(state.range, expected.range);
        EXPECT_EQ(state.matrix, expected.matrix);
        EXPECT_EQ(state.hdr, expected.hdr);
        EXPECT_EQ(state.deinterlace, expected.deinterlace);
        EXPECT_EQ(state.aspect, expected.aspect);
    }
}

TEST_F(SharedStateTest, NewNoticeReplacesTheShownOneAndRestartsItsTime) {
    auto shared = make();
    shared->set_notice("Lautst\u00e4rke 40 %", start_);
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
    shared->set_notice("Ton aus", start_ + 1s);
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
    // Text and time are compared together: a new text with the old time would vanish too early.
    EXPECT_EQ(shared->state().snapshot().notice, (Notice{"Ton aus", start_ + 1s}));

    // This overload reads the clock itself, so the exact time is unknown; two readings around the
    // call bracket it.
    const TimePoint before = now();
    shared->set_notice("Bildschirmfoto ging nicht");
    const auto notice = shared->state().snapshot().notice;
    ASSERT_TRUE(notice.has_value());
    EXPECT_GE(notice->set_at, before);
    EXPECT_LE(notice->set_at, now());
}

TEST_F(SharedStateTest, SignallingOfTheOperations) {
    auto shared = make();
    shared->set_refresh_rate(59.94);
    EXPECT_EQ(shared->state().snapshot().refresh_hz, 59.94);
    // A zero wait is enough, because a signal would already have been given inside
    // set_refresh_rate.
    EXPECT_FALSE(shared->wake_event().wait(quiet_wait)); // the refresh rate does not wake

    shared->request_screenshot();
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
    EXPECT_TRUE(shared->take_screenshot_request());
    EXPECT_FALSE(shared->take_screenshot_request()); // taken and cleared in one step

    shared->wake();
    shared->wake();
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
    EXPECT_FALSE(shared->wake_event().wait(quiet_wait)); // several signals count as one

    EXPECT_FALSE(shared->quit_requested());
    shared->quit();
    EXPECT_TRUE(shared->quit_requested());
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
}

TEST_F(SharedStateTest, QuitWakesAWaitingRenderLoop) {
    auto shared = make();
    std::atomic<int> wakes{0};
    std::atomic<bool> saw_quit{false};
    // The thread holds its own reference to the state. The two atomics are borrowed, which is fine
    // because join comes before they go out of scope.
    std::thread render([shared, &wakes, &saw_quit] {
        // The render loop's shape: wait, reread everything, leave on quit.
        for (int i = 0; i < 1000 && !saw_quit; ++i) {
            // The timeout and the limit of 1000 rounds keep the loop finite even if no quit is
            // ever seen. A signal given before the first wait stays pending and is not lost.
            if (shared->wake_event().wait(100ms)) {
                ++wakes;
            }
            saw_quit = shared->quit_requested();
        }
    });
    shared->quit();
    render.join();
    EXPECT_TRUE(saw_quit);
    EXPECT_GE(wakes.load(), 1);
}

// Values outside 0 to 1 are cut to the nearer end, infinities included. NaN compares false with
// everything and would slip through a plain comparison; here it has to come out as full volume.
TEST(SoundSharedTest, VolumeIsClampedAndStatusStartsEmpty) {
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {
        {0.5f, 0.5f}, {0.35f, 0.35f}, {1.0f, 1.0f}, {7.0f, 1.0f}, {-0.25f, 0.0f}, {0.0f, 0.0f},
        {std::numeric_limits<float>::infinity(), 1.0f}, {-std::numeric_limits<float>::infinity(), 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.volume = c.in;
        settings.muted = c.in < 0.5f;
        SoundShared sound(settings);
        EXPECT_EQ(sound.volume(), c.out) << c.in;
        EXPECT_EQ(sound.muted(), settings.muted);
        // Moves the volume away from the constructor's result first, so that the next call must
        // really store its value.
        sound.set_volume(0.75f);
        sound.set_volume(c.in);
        EXPECT_EQ(sound.volume(), c.out) << c.in;
    }
    SoundShared sound(1.0f, false);
    auto status = sound.status().lock();
    EXPECT_FALSE(status->source.has_value());
    EXPECT_FALSE(status->output.has_value());
    EXPECT_EQ(status->status.kind, SoundStatus::Kind::Starting);
    EXPECT_EQ(status->buffer_ms, 0.0f);
}

// The private messages count up from WM_APP, 0x8000, the start of the range Windows leaves to
// applications.
TEST(WindowMessages, PrivateMessageNumbers) {
    constexpr std::uint32_t wm_app = 0x8000;
    EXPECT_EQ(WM_APP_RENDER_FINISHED, wm_app + 1);
    EXPECT_EQ(WM_APP_SCREENSHOT_RESULT, wm_app + 2);
}

// A worker loop like the capture and sound threads: takes messages until its
// quit message or until every sender is gone.
template <class Message, class QuitMessage>
WorkerLink<Message> start_worker(std::atomic<int>& received, std::atomic<bool>& saw_quit) {
    // The worker borrows both atomics, so the caller must keep them alive until the thread has
    // been joined.
    auto [sender, receiver] = make_channel<Message>();
    // Thread bodies are copyable functions; the receiver is move-only.
    auto shared_receiver = std::make_shared<Receiver<Message>>(std::move(receiver));
    auto start = start_thread("arbeiter", [shared_receiver, &received, &saw_quit] {
        for (;;) {
            std::optional<Message> message;
            // A timeout is neither Closed nor Message and simply goes round again.
            const ReceiveStatus status = shared_receiver->receive(message, std::chrono::milliseconds(250));
            if (status == ReceiveStatus::Closed) {
                return;
            }
            if (status == ReceiveStatus::Message) {
                // The quit message ends the loop before the counter, so received counts only
                // ordinary messages.
                if (std::holds_alternative<QuitMessage>(*message)) {
                    saw_quit = true;
                    return;
                }
                ++received;
            }
        }
    });
    EXPECT_TRUE(start.thread.has_value());
    return WorkerLink<Message>{std::move(sender), std::move(*start.thread)};
}

TEST(WindowContextTest, StoppedWorkersAreAbsentAndLaterSendsGoNowhere) {
    WindowContext context(Settings{}, true, TimePoint{});
    std::atomic<int> capture_received{0};
    std::atomic<int> sound_received{0};
    std::atomic<bool> capture_quit{false};
    std::atomic<bool> sound_quit{false};
    context.capture_link = start_worker<CaptureCommand, capture_command::Quit>(capture_received, capture_quit);
    context.sound_link = start_worker<SoundRequest, sound_request::Quit>(sound_received, sound_quit);

    EXPECT_TRUE(context.send_capture(capture_command::SelectDevice{std::nullopt}));
    EXPECT_TRUE(context.send_capture(capture_command::SetRoute{RouteMode::WindowsOnly}));
    EXPECT_TRUE(context.send_sound(sound_request::Output{std::string("{0.0.0.00000000}.{x}")}));

    // Each quit goes into the same queue as the earlier messages and the thread is then joined, so
    // the counters are final when this returns.
    context.stop_workers();
    EXPECT_FALSE(context.capture_link.has_value());
    EXPECT_FALSE(context.sound_link.has_value());
    // Messages queued before the quit were all handled first.
    EXPECT_EQ(capture_received.load(), 2);
    EXPECT_EQ(sound_received.load(), 1);
    EXPECT_TRUE(capture_quit);
    EXPECT_TRUE(sound_quit);

    // False means that no link exists, so the message was not sent anywhere.
    EXPECT_FALSE(context.send_capture(capture_command::Quit{}));
    EXPECT_FALSE(context.send_sound(sound_request::Quit{}));
    context.stop_workers(); // a second stop does nothing
    EXPECT_EQ(capture_received.load(), 2);
}

TEST(WindowContextTest, SendingToAWorkerThatEndedNeitherBlocksNorFails) {
    WindowContext context(Settings{}, false, TimePoint{});
    std::atomic<int> received{0};
    std::atomic<bool> saw_quit{false};
    context.capture_link = start_worker<CaptureCommand, capture_command::Quit>(received, saw_quit);
    // The worker ends on its own; its receiving end is gone.
    context.capture_link->sender.send(capture_command::Quit{});
    // Joined by hand, so the worker is certainly gone before the sends begin. It also means that
    // stop_capture later meets a thread which is no longer joinable.
    context.capture_link->thread.join();
    EXPECT_TRUE(saw_quit);
    for (int i = 0; i < 1000; ++i) {
        // True says only that a link is present, not that anyone received the message. A thousand
        // sends show that a dead receiver does not make the sender block.
        EXPECT_TRUE(context.send_capture(capture_command::SelectDevice{"\\\\?\\usb#x"}));
    }
    context.stop_capture();
    EXPECT_FALSE(context.capture_link.has_value());
    EXPECT_EQ(received.load(), 0);
}

// The start time also serves as the last mouse movement, so idle time is counted from the launch
// and not from the clock's origin.
TEST(WindowContextTest, StartValues) {
    Settings settings;
    settings.hint_shown = 3;
    const TimePoint start = TimePoint{} + 5min;
    WindowContext context(settings, false, start);
    EXPECT_EQ(context.settings, settings);
    EXPECT_FALSE(context.dark);
    EXPECT_EQ(context.last_mouse_move, start);
    EXPECT_FALSE(context.dirty_since.has_value());
    EXPECT_FALSE(context.current_device.has_value());
    EXPECT_FALSE(context.cursor_hidden);
    EXPECT_EQ(context.tick, 0u);
    EXPECT_TRUE(context.last_title.empty());
}

} // namespace
} // namespace ls

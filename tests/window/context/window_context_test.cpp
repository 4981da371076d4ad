/*
 * Checks how render choices are looked up per device, the numbers of two private window messages,
 * and how a WindowContext starts out, feeds its capture and sound workers and ends them. The
 * worker tests run real threads: start_worker makes a channel, hands the receiving end to the
 * thread and returns the sending end with the thread, which the test places in capture_link or
 * sound_link. The threads count into atomics on the test's stack, held by reference, so a worker
 * must have ended before its counters go out of scope.
 */
#include "window/window_context.h"
#include "window/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;

TEST(RenderChoicesTest, ComeFromTheShownDevice) {
    // render_choices folds the link to lower case before the lookup. The first two cases differ in
    // case and both reach dev, while "USB#OTHER" misses although it is spelled exactly as stored.
    // Ultrawide here and Fill below tell the two entries apart.
    Settings settings;
    settings.sharp = true;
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
    for (const Case& c : cases) {
        const RenderChoices state = render_choices(settings, c.device);
        // sharp belongs to the settings as a whole, so it must come through even when no device
        // entry is found.
        EXPECT_TRUE(state.sharp);
        // A missing entry and a missing device give the same result: the defaults of
        // DeviceSettings.
        const DeviceSettings expected = c.found ? dev : DeviceSettings{};
        EXPECT_EQ(state.range, expected.range);
        EXPECT_EQ(state.matrix, expected.matrix);
        EXPECT_EQ(state.hdr, expected.hdr);
        EXPECT_EQ(state.deinterlace, expected.deinterlace);
        EXPECT_EQ(state.aspect, expected.aspect);
    }
}

TEST(WindowMessages, PrivateMessageNumbers) {
    // The base of the private message range is written out, so the test pins the final values
    // 0x8001 and 0x8002 and fails if a message is renumbered.
    constexpr std::uint32_t wm_app = 0x8000;
    EXPECT_EQ(WM_APP_RENDER_FINISHED, wm_app + 1);
    EXPECT_EQ(WM_APP_SCREENSHOT_RESULT, wm_app + 2);
}

// A worker loop like the capture and sound threads: takes messages until its
// quit message or until every sender is gone.
template <class Message, class QuitMessage>
WorkerLink<Message> start_worker(std::atomic<int>& received, std::atomic<bool>& saw_quit) {
    auto [sender, receiver] = make_channel<Message>();
    // Thread bodies are copyable functions; the receiver is move-only.
    auto shared_receiver = std::make_shared<Receiver<Message>>(std::move(receiver));
    auto start = start_thread("arbeiter", [shared_receiver, &received, &saw_quit] {
        for (;;) {
            std::optional<Message> message;
            // A timeout is neither Closed nor Message, so the loop just waits another 250 ms.
            const ReceiveStatus status = shared_receiver->receive(message, std::chrono::milliseconds(250));
            if (status == ReceiveStatus::Closed) {
                return;
            }
            if (status == ReceiveStatus::Message) {
                // The quit message returns before the counter, so received holds the other
                // messages alone.
                if (std::holds_alternative<QuitMessage>(*message)) {
                    saw_quit = true;
                    return;
                }
                ++received;
            }
        }
    });
    EXPECT_TRUE(start.thread.has_value());
    // The link holds the one sender. Once it is destroyed the receiver reports Closed, which is
    // the second way for the loop to end.
    return WorkerLink<Message>{std::move(sender), std::move(*start.thread)};
}

TEST(WindowContextTest, StoppedWorkersAreAbsentAndLaterSendsGoNowhere) {
    WindowContext context(Settings{}, true, TimePoint{});
    std::atomic<int> capture_received{0};
    std::atomic<int> sound_received{0};
    std::atomic<bool> capture_quit{false};
    std::atomic<bool> sound_quit{false};
    context.capture_link.emplace(start_worker<CaptureCommand, capture_command::Quit>(capture_received, capture_quit));
    context.sound_link.emplace(start_worker<SoundRequest, sound_request::Quit>(sound_received, sound_quit));

    EXPECT_TRUE(context.send_capture(capture_command::SelectDevice{std::nullopt}));
    EXPECT_TRUE(context.send_capture(capture_command::SetRoute{RouteMode::WindowsOnly}));
    EXPECT_TRUE(context.send_sound(sound_request::Output{std::string("{0.0.0.00000000}.{x}")}));

    context.stop_workers();
    EXPECT_FALSE(context.capture_link.has_value());
    EXPECT_FALSE(context.sound_link.has_value());
    // Messages queued before the quit were all handled first.
    EXPECT_EQ(capture_received.load(), 2);
    EXPECT_EQ(sound_received.load(), 1);
    EXPECT_TRUE(capture_quit);
    EXPECT_TRUE(sound_quit);

    // With the link gone a send reports false instead of queueing anything.
    EXPECT_FALSE(context.send_capture(capture_command::Quit{}));
    EXPECT_FALSE(context.send_sound(sound_request::Quit{}));
    context.stop_workers(); // a second stop does nothing
    EXPECT_EQ(capture_received.load(), 2);
}

TEST(WindowContextTest, SendingToAWorkerThatEndedNeitherBlocksNorFails) {
    WindowContext context(Settings{}, false, TimePoint{});
    std::atomic<int> received{0};
    std::atomic<bool> saw_quit{false};
    context.capture_link.emplace(start_worker<CaptureCommand, capture_command::Quit>(received, saw_quit));
    // The worker ends on its own; its receiving end is gone.
    context.capture_link->send(capture_command::Quit{});
    // The worker has ended on its own before the link is stopped.
    for (int i = 0; i < 1000 && !saw_quit; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(saw_quit);
    // The result says that a link exists, not that a message was handled: a thousand sends return
    // true while received stays 0.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(context.send_capture(capture_command::SelectDevice{"\\\\?\\usb#x"}));
    }
    context.stop_capture();
    EXPECT_FALSE(context.capture_link.has_value());
    EXPECT_EQ(received.load(), 0);
}

// A return path that never calls stop_workers (an early start-up failure, an
// exception) must still end the workers instead of hanging in the join.
TEST(WindowContextTest, DroppingTheContextStopsItsWorkers) {
    std::atomic<int> received{0};
    std::atomic<bool> saw_quit{false};
    auto context = std::make_unique<WindowContext>(Settings{}, true, TimePoint{});
    context->capture_link.emplace(start_worker<CaptureCommand, capture_command::Quit>(received, saw_quit));
    context->sound_link.emplace(start_worker<SoundRequest, sound_request::Quit>(received, saw_quit));
    EXPECT_TRUE(context->send_capture(capture_command::SetRoute{RouteMode::DirectOnly}));

    // Shared with the detached thread, which may still be running when the wait below gives up.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // The context is destroyed on a thread of its own, so a hanging join shows up as a failed wait
    // after ten seconds and does not block the whole test run.
    std::thread([context = std::move(context), done]() mutable {
        context.reset();
        done->set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(10s), std::future_status::ready) << "destroying the context hangs in a join";
    EXPECT_FALSE(saw_quit); // ended by the closed channel, not by a quit message
    // The route command was queued before the channel closed and is still handled.
    EXPECT_EQ(received.load(), 1);
}

TEST(WindowContextTest, StartValues) {
    Settings settings;
    settings.hint_shown = 3;
    // Five minutes past the zero time point, so a last_mouse_move left at its default would not
    // pass.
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

/*
 * Calls the main window's handlers directly, with no real window or message loop, and checks what
 * they leave in the settings, the shared render and sound state, and the simulated desktop's call
 * log. Time moves through h.advance, and periodic work runs when a test then calls on_timer, so
 * deadlines are checked at exact clock values. A change that has to be saved sets dirty_since, a
 * tick writes the settings once that time is more than 2 s old, and closing writes them at once.
 * The close test also runs real worker threads to observe the order in which they stop.
 */
#include "../window_harness.h"

#include "base/channel.h"
#include "base/thread.h"
#include "texts/texts.h"
#include "window/window_commands.h"
#include "window/window_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace ls {
namespace {

using testing::WindowHarness;
using testing::full_hd;
using namespace std::chrono_literals;

class Procedure : public ::testing::Test {
protected:
    // Notices are compared as English text below, so the language has to be fixed before a handler
    // builds one.
    void SetUp() override { set_language(Language::English); }
    // gtest builds a new fixture for each test, so the clock, settings and call log start fresh
    // every time.
    WindowHarness h;
};

TEST(Keys, VirtualKeyCodes) {
    struct Case {
        std::uint32_t vk;
        Key key;
    };
    // Letter keys arrive as upper-case codes: 'B' maps to Key::B, while 'b' is 0x62, a different
    // virtual key, and falls to Other. F10 (0x79) and Left (0x25) sit right beside mapped keys and
    // guard against a range that is too wide.
    const Case cases[] = {{0x0D, Key::Enter}, {0x7A, Key::F11}, {0x1B, Key::Escape}, {0x26, Key::Up},
                          {0x28, Key::Down},  {'B', Key::B},    {'F', Key::F},       {'I', Key::I},
                          {'M', Key::M},      {'S', Key::S},    {'T', Key::T},       {'b', Key::Other},
                          {0x79, Key::Other}, {0x25, Key::Other}, {'A', Key::Other}};
    for (const Case& c : cases) EXPECT_EQ(key_from_virtual_key(c.vk), c.key) << c.vk;
}

TEST_F(Procedure, FTwiceTogglesFullScreenOnAndOff) {
    // Gives the window a known framed rectangle, so the second F can be shown to restore exactly
    // the placement the first one left.
    h.desktop.place(Rect{100, 100, 900, 600});
    EXPECT_TRUE(h.window.on_key(Key::F, false));
    EXPECT_TRUE(h.fullscreen());
    EXPECT_TRUE(h.window.on_key(Key::F, false));
    EXPECT_FALSE(h.fullscreen());
    EXPECT_EQ(h.desktop.window_rect(), (Rect{100, 100, 900, 600}));
}

TEST_F(Procedure, EscapeOutsideFullScreenChangesNothing) {
    // Escape counts as handled even with nothing to leave, but it must not mark the settings for
    // saving or touch the desktop. In full screen the same key does leave it.
    EXPECT_TRUE(h.window.on_key(Key::Escape, false));
    EXPECT_TRUE(h.window.on_key(Key::Escape, true));
    EXPECT_FALSE(h.context.dirty_since.has_value());
    EXPECT_TRUE(h.desktop.calls.empty());
    h.window.on_key(Key::F11, false);
    EXPECT_TRUE(h.fullscreen());
    h.window.on_key(Key::Escape, false);
    EXPECT_FALSE(h.fullscreen());
}

TEST_F(Procedure, AltEnterTogglesAndEnterAloneOrAltLettersGoToTheSystem) {
    // The return value tells whether the key was consumed: false leaves it to default handling, as
    // for Enter without Alt. F11 toggles with Alt held as well.
    EXPECT_FALSE(h.window.on_key(Key::Enter, false));
    EXPECT_FALSE(h.fullscreen());
    EXPECT_TRUE(h.window.on_key(Key::Enter, true));
    EXPECT_TRUE(h.fullscreen());
    EXPECT_TRUE(h.window.on_key(Key::F11, true));
    EXPECT_FALSE(h.fullscreen());

    // The two toggles above have marked the settings as changed. Clearing that, and noting the
    // call count and settings, lets the checks after the loop show that Alt with a letter has no
    // effect at all.
    h.context.dirty_since.reset();
    const auto calls = h.desktop.calls.size();
    const Settings before = h.context.settings;
    for (const Key letter : {Key::B, Key::F, Key::I, Key::M, Key::S, Key::T}) {
        EXPECT_FALSE(h.window.on_key(letter, true));
    }
    EXPECT_FALSE(h.window.on_key(Key::Other, false));
    EXPECT_FALSE(h.window.on_key(Key::Other, true));
    EXPECT_EQ(h.desktop.calls.size(), calls);
    EXPECT_EQ(h.context.settings, before);
    EXPECT_FALSE(h.context.dirty_since.has_value());
    EXPECT_FALSE(h.context.shared->take_screenshot_request());
}

TEST_F(Procedure, LetterKeys) {
    EXPECT_TRUE(h.window.on_key(Key::I, false));
    EXPECT_TRUE(h.context.settings.info);
    // A setting the render thread draws from has to reach the shared state too, and the wake event
    // has to be signalled so that the change is drawn.
    EXPECT_TRUE(h.context.shared->state().lock()->info);
    EXPECT_TRUE(h.woken());

    EXPECT_TRUE(h.window.on_key(Key::M, false));
    EXPECT_TRUE(h.context.sound_shared->muted());
    EXPECT_TRUE(h.context.settings.muted);
    EXPECT_EQ(h.context.shared->state().lock()->notice->text, "Sound off");
    // Set on the shared sound record while muted, past the window's own settings. The notice after
    // unmuting says 33 %, so its text comes from the shared volume.
    h.context.sound_shared->set_volume(0.33f);
    EXPECT_TRUE(h.window.on_key(Key::M, false));
    EXPECT_FALSE(h.context.sound_shared->muted());
    EXPECT_EQ(h.context.shared->state().lock()->notice->text, "Volume 33 %");

    EXPECT_TRUE(h.window.on_key(Key::S, false));
    EXPECT_TRUE(h.context.shared->take_screenshot_request());

    EXPECT_TRUE(h.window.on_key(Key::T, false));
    EXPECT_TRUE(h.context.settings.topmost);
    EXPECT_TRUE(h.desktop.topmost);

    // Going borderless shrinks the window to the client area it had inside its frame: 100 + 8 and
    // 100 + 31 give the left and top, 900 - 8 and 600 - 8 the right and bottom. The picture
    // therefore stays where it was on the screen.
    h.desktop.place(Rect{100, 100, 900, 600});
    EXPECT_TRUE(h.window.on_key(Key::B, false));
    EXPECT_TRUE(h.context.settings.borderless);
    EXPECT_EQ(h.desktop.window_rect(), (Rect{108, 131, 892, 592}));
}

TEST_F(Procedure, WheelAndArrowKeysStepTheVolumeByFivePercent) {
    struct Case {
        float volume;
        std::int16_t delta;
        float expected;
        const char* notice;
    };
    // The wheel adds delta / 120 × 0.05, then the result is rounded to a multiple of 0.05 and held
    // within 0 to 1. So 0.33 + 0.05 = 0.38 becomes 0.40, 0.02 - 0.05 ends at 0, and 1.0 stays put
    // but still shows its notice.
    const Case cases[] = {
        {0.97f, 120, 1.0f, "Volume 100 %"}, {0.5f, -120, 0.45f, "Volume 45 %"}, {0.5f, 240, 0.6f, "Volume 60 %"},
        {0.02f, -120, 0.0f, "Volume 0 %"},  {0.33f, 120, 0.4f, "Volume 40 %"},  {1.0f, 120, 1.0f, "Volume 100 %"},
        {0.5f, 60, 0.55f, "Volume 55 %"},   // half a notch rounds to the next step
    };
    for (const Case& c : cases) {
        h.context.sound_shared->set_volume(c.volume);
        // Muted before each step, because changing the volume has to unmute as well, in both the
        // shared record and the settings.
        h.context.sound_shared->set_muted(true);
        h.window.on_wheel(c.delta);
        EXPECT_FLOAT_EQ(h.context.sound_shared->volume(), c.expected) << c.volume << " " << c.delta;
        EXPECT_FLOAT_EQ(h.context.settings.volume, c.expected);
        EXPECT_FALSE(h.context.sound_shared->muted());
        EXPECT_FALSE(h.context.settings.muted);
        EXPECT_EQ(h.context.shared->state().lock()->notice->text, c.notice);
    }
    // The arrow keys follow the same steps, and Down works with Alt held too: 0.97 goes up to 1.0,
    // then down to 0.95.
    h.context.sound_shared->set_volume(0.97f);
    EXPECT_TRUE(h.window.on_key(Key::Up, false));
    EXPECT_FLOAT_EQ(h.context.sound_shared->volume(), 1.0f);
    EXPECT_TRUE(h.window.on_key(Key::Down, true));
    EXPECT_FLOAT_EQ(h.context.sound_shared->volume(), 0.95f);
    EXPECT_TRUE(h.context.dirty_since.has_value());
    // NaN passes through ordinary range comparisons, so it needs its own case: a step from NaN
    // gives full volume.
    EXPECT_FLOAT_EQ(stepped_volume(std::numeric_limits<float>::quiet_NaN(), 0.05), 1.0f);
}

TEST_F(Procedure, MouseMessages) {
    h.window.on_double_click();
    EXPECT_TRUE(h.fullscreen());
    h.window.on_double_click();
    EXPECT_FALSE(h.fullscreen());
    h.window.on_context_menu();
    EXPECT_EQ(h.menus, 1);
    EXPECT_FALSE(h.window.on_nc_right_button_up(HitTest::Caption)) << "framed: the system's caption menu";
}

TEST_F(Procedure, CursorHidesInFullScreenAfterTwoSecondsAtRest) {
    h.desktop.cursor = Point{640, 360};
    h.window.on_key(Key::F, false);
    // The rest time must be more than 2 s. At 2 s nothing happens, and the next tick at 2.25 s
    // hides the cursor.
    h.advance(2s);
    h.window.on_timer();
    EXPECT_FALSE(h.context.cursor_hidden) << "exactly 2 s is not more than 2 s";
    h.advance(250ms);
    h.window.on_timer();
    EXPECT_TRUE(h.context.cursor_hidden);
    // The full-screen switch came due for saving at the same tick, after the cursor.
    ASSERT_GE(h.desktop.calls.size(), 2u);
    // Hiding sets the cursor to the position it already has, 640, 360. The entry is second to last
    // because the save follows it in the same tick.
    EXPECT_EQ(h.desktop.calls[h.desktop.calls.size() - 2], "SetCursorPos(640 360)");
    EXPECT_EQ(h.desktop.calls.back(), "save");
    // True means the window has set the cursor itself, here to none. Over the caption it returns
    // false even while hidden, so the frame keeps its usual cursor.
    EXPECT_TRUE(h.window.on_set_cursor(HitTest::Client));
    EXPECT_FALSE(h.desktop.cursor_visible);
    EXPECT_FALSE(h.window.on_set_cursor(HitTest::Caption));

    // A mouse move shows the cursor and starts the rest time again, so the next hide takes another
    // 2.25 s on the clock.
    h.window.on_mouse_move();
    EXPECT_FALSE(h.context.cursor_hidden);
    EXPECT_TRUE(h.desktop.cursor_visible);
    EXPECT_FALSE(h.window.on_set_cursor(HitTest::Client));
    h.advance(2250ms);
    h.window.on_timer();
    EXPECT_TRUE(h.context.cursor_hidden);
    h.window.on_key(Key::Escape, false);
    EXPECT_FALSE(h.context.cursor_hidden) << "leaving full screen shows the cursor";

    // Outside full screen the cursor never hides.
    h.advance(10s);
    h.window.on_timer();
    EXPECT_FALSE(h.context.cursor_hidden);
}

TEST_F(Procedure, TitleAndRenderChoicesFollowTheShownDevice) {
    // The test keeps the receiving end and reads the requests itself. The thread is there only
    // because the link needs one to own.
    auto [sender, receiver] = make_channel<SoundRequest>();
    auto thread = start_thread("ton", {});
    ASSERT_TRUE(thread.thread.has_value());
    h.context.sound_link.emplace(std::move(sender), std::move(*thread.thread));

    const CaptureDevice device{"USB Video", "\\\\?\\USB#VID_534D&PID_2109#7"};
    // The settings key is the device link in lower case, while the device reports it partly in
    // upper case. The entry must still be found, which the Classic aspect below proves. Its blank
    // name counts as no name, so the title shows the device's own.
    h.context.settings.devices["\\\\?\\usb#vid_534d&pid_2109#7"].name = "   ";
    h.context.settings.devices["\\\\?\\usb#vid_534d&pid_2109#7"].aspect = AspectChoice::Classic;
    h.context.settings.audio_source = SoundSource{SoundSource::Kind::Off, {}};

    h.window.on_timer();
    EXPECT_EQ(h.desktop.title, "Lumastrand");
    std::optional<SoundRequest> request;
    // A wait of 0 ms makes this a poll: Timeout means the channel is open and empty.
    EXPECT_EQ(receiver.receive(request, 0ms), ReceiveStatus::Timeout) << "no device: nothing to tell the sound thread";

    h.show_device(device);
    h.window.on_timer();
    EXPECT_EQ(h.desktop.title, "USB Video \u2013 Lumastrand");
    EXPECT_EQ(h.context.current_device, device.link);
    EXPECT_EQ(h.context.shared->state().lock()->device_label, "USB Video");
    EXPECT_EQ(h.context.shared->state().lock()->aspect, AspectChoice::Classic);
    // The request carries the device's own name and the configured source, not the label shown in
    // the title.
    ASSERT_EQ(receiver.receive(request, 0ms), ReceiveStatus::Message);
    EXPECT_EQ(std::get<sound_request::Source>(*request),
              (sound_request::Source{"USB Video", SoundSource{SoundSource::Kind::Off, {}}}));

    // The same device again: no new request, no new title.
    const auto calls = h.desktop.calls.size();
    h.window.on_timer();
    EXPECT_EQ(receiver.receive(request, 0ms), ReceiveStatus::Timeout);
    EXPECT_EQ(h.desktop.calls.size(), calls);

    // A name given to the device shows in the title without a new device.
    h.context.settings.devices["\\\\?\\usb#vid_534d&pid_2109#7"].name = " Konsole ";
    h.window.on_timer();
    EXPECT_EQ(h.desktop.title, "Konsole (USB Video) \u2013 Lumastrand");
    EXPECT_EQ(h.context.shared->state().lock()->device_label, "Konsole (USB Video)");

    // Losing the device resets title, label and aspect to their defaults, yet sends nothing to the
    // sound thread.
    h.show_device(std::nullopt);
    h.window.on_timer();
    EXPECT_EQ(h.desktop.title, "Lumastrand");
    EXPECT_EQ(h.context.shared->state().lock()->device_label, "");
    EXPECT_FALSE(h.context.current_device.has_value());
    EXPECT_EQ(h.context.shared->state().lock()->aspect, AspectChoice::Auto);
    EXPECT_EQ(receiver.receive(request, 0ms), ReceiveStatus::Timeout);
}

TEST_F(Procedure, RefreshRateEveryEighthTickFromTwoSecondsOn) {
    h.desktop.monitors[0].frequency = 144;
    // Seven ticks end at 1.75 s with the rate still at its initial 0. The eighth, at 2 s, reads
    // the monitor.
    for (int i = 1; i <= 7; ++i) {
        h.advance(250ms);
        h.window.on_timer();
    }
    EXPECT_DOUBLE_EQ(h.context.shared->state().lock()->refresh_hz, 0.0);
    h.advance(250ms);
    h.window.on_timer();
    EXPECT_DOUBLE_EQ(h.context.shared->state().lock()->refresh_hz, 144.0);

    h.desktop.monitors[0].frequency = 50;
    // A display change reads the rate at once, without waiting for the next eighth tick.
    h.window.on_display_change();
    EXPECT_DOUBLE_EQ(h.context.shared->state().lock()->refresh_hz, 50.0);
    EXPECT_TRUE(h.woken());
}

TEST_F(Procedure, MovingForTenSecondsSavesAboutEveryTwoSecondsAndOnceMoreAtClose) {
    h.desktop.place(Rect{100, 100, 900, 600});
    std::vector<Duration> saves;
    const TimePoint begin = h.clock;
    // Moves fall halfway between ticks. A later move must not push the deadline back, or a long
    // drag would never be saved. The save comes at 2.25 s, the next move at 2.375 s starts a new
    // wait, and further saves follow at 4.5, 6.75 and 9 s. A fifth would be due at 11.25 s, after
    // the loop has ended.
    for (int i = 1; i <= 40; ++i) {
        h.advance(125ms);
        h.desktop.set_window_pos(ZOrder::None, Rect{100 + i, 100, 0, 0}, swp::NoSize | swp::NoZOrder);
        h.advance(125ms);
        const auto before = h.saved.size();
        h.window.on_timer();
        if (h.saved.size() != before) {
            saves.push_back(h.clock - begin);
            // The settings hold left, top, width and height, not right and bottom: 900 - 100 = 800
            // and 600 - 100 = 500.
            EXPECT_EQ(h.saved.back().window, (std::array<std::int32_t, 4>{100 + i, 100, 800, 500}));
        }
    }
    ASSERT_EQ(saves.size(), 4u);
    for (std::size_t i = 0; i < saves.size(); ++i) {
        const Duration gap = saves[i] - (i == 0 ? Duration{} : saves[i - 1]);
        EXPECT_GE(gap, 2000ms);
        EXPECT_LE(gap, 2250ms);
    }
    // The moves after 9 s are still unsaved, and closing writes them without waiting for the
    // deadline.
    h.window.on_close();
    ASSERT_EQ(h.saved.size(), 5u);
    EXPECT_EQ(h.saved.back().window, (std::array<std::int32_t, 4>{100 + 40, 100, 800, 500}));
}

TEST_F(Procedure, TwoChangesOneSecondApartAreWrittenOnce) {
    // The age counts from this first change. At 2 s it is not yet more than 2 s, at 2.25 s one
    // write covers both changes, and after that nothing is pending.
    h.window.on_move();
    h.advance(1s);
    h.window.on_key(Key::I, false);
    h.advance(1s);
    h.window.on_timer();
    EXPECT_TRUE(h.saved.empty());
    h.advance(250ms);
    h.window.on_timer();
    ASSERT_EQ(h.saved.size(), 1u);
    EXPECT_TRUE(h.saved[0].info);
    h.advance(10s);
    h.window.on_timer();
    EXPECT_EQ(h.saved.size(), 1u);
}

TEST_F(Procedure, AFailedSaveIsTriedAgainAtTheNextTick) {
    h.save_works = false;
    h.window.on_move();
    h.advance(2250ms);
    h.window.on_timer();
    // The harness records the attempt even when it fails, so 1 here means tried, not written.
    // dirty_since stays set, and the retry comes 250 ms later instead of after another 2 s.
    EXPECT_EQ(h.saved.size(), 1u);
    EXPECT_TRUE(h.context.dirty_since.has_value());
    h.save_works = true;
    h.advance(250ms);
    h.window.on_timer();
    EXPECT_EQ(h.saved.size(), 2u);
    EXPECT_FALSE(h.context.dirty_since.has_value());
    h.advance(250ms);
    h.window.on_timer();
    EXPECT_EQ(h.saved.size(), 2u);
}

TEST_F(Procedure, TickKeepsTheRenderThreadDrawingWhileANoticeOrTheHintShows) {
    // The hint lasts until 7 s after the start, its fade 0.6 s longer.
    h.advance(7s + 500ms);
    h.window.on_timer();
    EXPECT_TRUE(h.woken());
    h.advance(100ms);
    h.window.on_timer();
    EXPECT_FALSE(h.woken());
    h.window.on_wheel(120);
    h.window.on_timer();
    EXPECT_TRUE(h.woken());
    h.context.shared->state().lock()->notice.reset(); // the render thread removed it
    h.window.on_timer();
    EXPECT_FALSE(h.woken());
}

TEST_F(Procedure, SizeMoveAndOtherMessages) {
    h.window.on_size(SizeKind::Maximized);
    EXPECT_TRUE(h.context.settings.maximized);
    EXPECT_TRUE(h.context.dirty_since.has_value());
    h.window.on_size(SizeKind::Restored);
    EXPECT_FALSE(h.context.settings.maximized);
    h.window.on_key(Key::F, false);
    h.window.on_size(SizeKind::Maximized);
    // The flag remembers the state to return to, so a size message caused by full screen must not
    // overwrite it.
    EXPECT_FALSE(h.context.settings.maximized) << "full screen leaves maximized alone";

    // The minimum size grows with the DPI: at 144 it is 240 × 1.5 = 360 by 135 × 1.5 = 202.5, cut
    // to 202.
    EXPECT_EQ(h.window.min_track_size(), (Size{240, 135}));
    WindowHarness high(Settings{}, {full_hd(144)});
    EXPECT_EQ(high.window.min_track_size(), (Size{360, 202}));

    h.window.on_dpi_changed(144, Rect{0, 0, 1200, 800});
    EXPECT_EQ(h.context.shared->dpi(), 144u);
    EXPECT_EQ(h.desktop.icon_dpi, 144u);
    EXPECT_EQ(h.desktop.window_rect(), (Rect{0, 0, 1200, 800}));
    // A DPI below 96 is raised to 96, for the shared value and the icon alike.
    h.window.on_dpi_changed(72, Rect{0, 0, 1200, 800});
    EXPECT_EQ(h.context.shared->dpi(), 96u);
    EXPECT_EQ(h.desktop.icon_dpi, 96u);

    // Uses up signals left by the earlier calls, so the wake checked next can only come from
    // on_paint.
    while (h.woken()) {}
    h.window.on_paint();
    EXPECT_TRUE(h.woken());

    h.window.on_screenshot_result(screenshot_saved);
    EXPECT_EQ(h.context.shared->state().lock()->notice->text, std::string(text(TextKey::notice_screenshot_saved)));
    // Both 0 and 2 give the failure notice: a value other than the success code is not taken for
    // success.
    h.window.on_screenshot_result(0);
    EXPECT_EQ(h.context.shared->state().lock()->notice->text, std::string(text(TextKey::notice_screenshot_failed)));
    h.window.on_screenshot_result(2);
    EXPECT_EQ(h.context.shared->state().lock()->notice->text, std::string(text(TextKey::notice_screenshot_failed)));

    // The render thread's end destroys the window, and the destroy message then ends the message
    // loop.
    h.window.on_render_finished();
    EXPECT_TRUE(h.desktop.destroyed);
    h.window.on_destroy();
    EXPECT_TRUE(h.desktop.quit_posted);
}

// Workers that log what they see when their quit message arrives.
struct QuitLog {
    // Both workers add entries from their own threads. The test reads the entries without the
    // lock, which is sound only after the close has joined them.
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
};

// Builds a link whose thread waits for QuitMessage and ignores other messages. The log and the
// shared state are held by reference, so both must outlive the thread. The shared pointer keeps
// the receiver alive with the lambda and lets the lambda be copied.
template <class Message, class QuitMessage>
WorkerLink<Message> logging_worker(const char* name, QuitLog& log, SharedState& shared) {
    auto [sender, receiver] = make_channel<Message>();
    auto shared_receiver = std::make_shared<Receiver<Message>>(std::move(receiver));
    auto start = start_thread(name, [shared_receiver, &log, &shared, name] {
        for (;;) {
            std::optional<Message> message;
            const ReceiveStatus status = shared_receiver->receive(message, 250ms);
            // A sender dropped without a quit message gets an entry of its own, so the test can
            // tell it from a proper quit.
            if (status == ReceiveStatus::Closed) {
                log.add(std::string(name) + " closed");
                return;
            }
            if (status == ReceiveStatus::Message && std::holds_alternative<QuitMessage>(*message)) {
                std::this_thread::sleep_for(20ms); // a worker takes a moment to stop
                // Read as the worker stops, so the entry shows whether the render thread had been
                // told to quit by then.
                log.add(std::string(name) + " quit, render quit " + (shared.quit_requested() ? "set" : "not set"));
                return;
            }
        }
    });
    EXPECT_TRUE(start.thread.has_value());
    return WorkerLink<Message>{std::move(sender), std::move(*start.thread)};
}

TEST_F(Procedure, CloseSavesHidesQuitsAndStopsCaptureThenSound) {
    QuitLog log;
    h.desktop.place(Rect{50, 60, 850, 660});
    h.desktop.visible = true;
    h.context.capture_link.emplace(
        logging_worker<CaptureCommand, capture_command::Quit>("aufnahme", log, *h.context.shared));
    h.context.sound_link.emplace(logging_worker<SoundRequest, sound_request::Quit>("ton", log, *h.context.shared));

    h.window.on_close();
    ASSERT_GE(h.desktop.calls.size(), 2u);
    // Saving comes before hiding, so the placement is written while the window is still shown.
    EXPECT_EQ(h.desktop.calls[h.desktop.calls.size() - 2], "save");
    EXPECT_EQ(h.desktop.calls.back(), "ShowWindow(Hide)");
    ASSERT_EQ(h.saved.size(), 1u);
    EXPECT_EQ(h.saved[0].window, (std::array<std::int32_t, 4>{50, 60, 800, 600}));
    EXPECT_TRUE(h.context.shared->quit_requested());
    EXPECT_TRUE(h.woken());
    // Both were joined inside the close, capture first.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"aufnahme quit, render quit set", "ton quit, render quit set"}));
    EXPECT_FALSE(h.context.capture_link.has_value());
    EXPECT_FALSE(h.context.sound_link.has_value());
    EXPECT_FALSE(h.desktop.destroyed) << "the window goes once the render thread has finished";

    // A second close saves again and finds nothing to stop.
    h.window.on_close();
    EXPECT_EQ(h.saved.size(), 2u);
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(Procedure, CloseInFullScreenSavesThePlacementFromBefore) {
    h.desktop.place(Rect{50, 60, 850, 660});
    h.window.on_key(Key::F, false);
    h.window.on_close();
    // The full-screen rectangle must not replace the framed one, or the next start would have no
    // window size to return to. The flag is saved beside it.
    ASSERT_EQ(h.saved.size(), 1u);
    EXPECT_EQ(h.saved[0].window, (std::array<std::int32_t, 4>{50, 60, 800, 600}));
    EXPECT_TRUE(h.saved[0].fullscreen);
}

} // namespace
} // namespace ls

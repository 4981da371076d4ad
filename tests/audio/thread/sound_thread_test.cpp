/*
 * Drives the sound thread against a simulated sound system and a clock moved by hand, to check how
 * it picks endpoints, opens streams, reports errors and retries. The fixture sends requests down a
 * channel, and the thread answers through the status block in SoundShared, which the tests poll.
 * Retries fall due by the manual clock, so a test advances it and then waits for the effect or, to
 * show that nothing happens, lets the loop turn a few times. The simulator's counters and call log
 * tell whether streams were opened and closed as expected.
 */
#include "audio/sound_thread.h"

#include "../sound_harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;
using Kind = SoundStatus::Kind;

constexpr const char* microphone_id = "{0.0.1.00000000}.{11111111-mic}";
constexpr const char* monitor_id = "{0.0.0.00000000}.{22222222-monitor}";

// Polls until the condition holds; the limit only guards against a hang.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look, in case the condition came true during the final sleep or this thread was
    // held up past the limit.
    return condition();
}

// Several turns of the loop (it waits at most 250 ms for a request).
void let_loop_turn() { std::this_thread::sleep_for(600ms); }

// A sound thread on the simulator with the microphone listed before the card's
// input, two outputs (speakers are the default) and a clock moved by hand.
class SoundThread : public testing::Test {
protected:
    SoundThread() {
        system->add_endpoint(SoundDirection::Capture, {microphone_id, "Mikrofon (Realtek High Definition Audio)"});
        system->add_endpoint(SoundDirection::Capture,
                             {test::card_capture_id, "Digital Audio Interface (USB Video)", true, {2, 48000, true, 32}});
        system->add_endpoint(SoundDirection::Output, {test::speakers_id, "Lautsprecher (Realtek)"});
        system->add_endpoint(SoundDirection::Output, {monitor_id, "DELL U2720Q (NVIDIA High Definition Audio)"});
        system->set_default_output(test::speakers_id);
    }
    // Ends the thread while the members it shares with the test still exist.
    ~SoundThread() override { quit(); }

    std::shared_ptr<sim::SimSoundSystem> make_system() {
        auto s = std::make_shared<sim::SimSoundSystem>();
        // Captures the pointer by value, so the simulator keeps the clock alive and reads the same
        // time as the thread.
        s->set_clock([c = clock] { return c->now(); });
        return s;
    }

    // Builds the channel and the platform and hands both to the thread. Endpoints that the first
    // attempt should see, or miss, must be set up before this call, since the thread may look for
    // them at once. A failed ASSERT returns from this helper only; the test itself runs on into
    // its next wait.
    void start(std::string video = "USB Video", SoundSource source = {},
               std::optional<std::string> output = std::nullopt) {
        auto [tx, rx] = make_channel<SoundRequest>();
        requests = std::move(tx);
        SoundPlatform platform;
        platform.system = system;
        // While held, every clock read of the thread that comes after an error
        // is shown first stalls, as a thread preempted on a loaded machine.
        platform.clock = [c = clock, s = shared, held = hold_after_error] {
            // The sleep is in real time and comes before the manual clock is read, so the value
            // returned includes any advance the test makes within those 300 ms. A retry time
            // worked out from such a read would come out too late.
            if (held->load() && s->status().snapshot().status.kind == Kind::Error) std::this_thread::sleep_for(300ms);
            return c->now();
        };
        SoundStart s;
        s.shared = shared;
        s.requests = std::move(rx);
        s.video_name = std::move(video);
        s.source = std::move(source);
        s.output = std::move(output);
        ThreadStart started = start_sound_thread(std::move(platform), std::move(s));
        ASSERT_TRUE(started.thread.has_value());
        thread = std::move(started.thread);
    }
    // Asks the thread to end and joins it. Without a thread it does nothing, so the destructor can
    // call it again after a test has called it or has joined the thread itself.
    void quit() {
        if (!thread) return;
        requests.send(sound_request::Quit{});
        thread->join();
        thread.reset();
        requests.reset();
    }

    SoundStatusBlock block() { return shared->status().snapshot(); }
    bool wait_status(Kind kind) {
        return eventually([&] { return block().status.kind == kind; });
    }
    bool wait_error(const std::string& code) {
        return eventually([&] { return block().status == SoundStatus::error(code); });
    }
    // Takes the kind and the output from one snapshot; two separate reads could mix the states
    // before and after a restart.
    bool wait_playing_on(const std::string& output) {
        return eventually([&] {
            const SoundStatusBlock b = block();
            return b.status.kind == Kind::Playing && b.output && b.output->id == output;
        });
    }
    sim::SimStats stats() { return system->stats(); }

    // Must stay declared before system: members are initialised in this order, and make_system
    // copies this pointer.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<sim::SimSoundSystem> system = make_system();
    std::shared_ptr<SoundShared> shared = std::make_shared<SoundShared>(1.0f, false);
    // A test sets this just before it removes a device, so the delay in the platform's clock
    // begins with the error that follows.
    std::shared_ptr<std::atomic<bool>> hold_after_error = std::make_shared<std::atomic<bool>>(false);
    Sender<SoundRequest> requests;
    std::optional<Thread> thread;
};

TEST_F(SoundThread, PlaysTheCardsInputOnTheDefaultOutput) {
    start();
    ASSERT_TRUE(wait_playing_on(test::speakers_id));
    const SoundStatusBlock b = block();
    EXPECT_EQ(b.source, (SoundEndpoint{test::card_capture_id, "Digital Audio Interface (USB Video)"}));
    EXPECT_EQ(b.output, (SoundEndpoint{test::speakers_id, "Lautsprecher (Realtek)"}));
    // The log pins the order: the capture side is set up before the output, the output is
    // pre-filled before either stream starts, and the capture starts first.
    EXPECT_EQ(system->calls(), (std::vector<std::string>{"ActivateCapture", "GetMixFormat", "InitializeCapture",
                                                         "SetEventHandle", "ActivateOutput", "InitializeOutput",
                                                         "GetCaptureService", "GetRenderService", "GetBufferSize",
                                                         "PrefillGetBuffer", "StartCapture", "StartOutput"}));
    // One packet at the output's own pace: the pre-fill has just played, the
    // packet waits: 10 ms buffered.
    clock->advance(10ms);
    EXPECT_TRUE(eventually([&] { return block().buffer_ms == 10.0f; }));
    // 480 frames are 10 ms at 48000 Hz.
    EXPECT_GE(stats().output_frames_written, 480u);
}

TEST_F(SoundThread, NoVideoDeviceMatchesNothingEvenWithAMicrophoneListedFirst) {
    // If an empty name matched any endpoint, the microphone, first in the list, would be opened
    // here.
    start("");
    ASSERT_TRUE(wait_status(Kind::NoMatch));
    EXPECT_FALSE(block().source.has_value());
    EXPECT_EQ(stats().open_attempts, 0u);
}

TEST_F(SoundThread, CardPluggedInLaterIsPickedUpOnTheNextAttempt) {
    system->remove_endpoint(test::card_capture_id);
    start();
    ASSERT_TRUE(wait_status(Kind::NoMatch));
    // Read once NoMatch is shown, so the listing of the first attempt is already counted.
    const std::uint64_t lists = stats().capture_lists;
    system->add_endpoint(SoundDirection::Capture, {test::card_capture_id, "Digital Audio Interface (USB Video)"});
    clock->advance(1900ms);
    let_loop_turn();
    EXPECT_EQ(block().status.kind, Kind::NoMatch);
    EXPECT_EQ(stats().capture_lists, lists) << "attempts come every 2 s, not sooner";
    // 1900 ms and 100 ms make exactly 2 s, so the attempt has to come at the limit itself and not
    // only after it.
    clock->advance(100ms);
    ASSERT_TRUE(wait_status(Kind::Playing));
    EXPECT_EQ(block().source->id, test::card_capture_id);
}

TEST_F(SoundThread, UnsupportedMixFormatIsAnErrorRetriedEvery2s) {
    system->remove_endpoint(test::card_capture_id);
    system->add_endpoint(SoundDirection::Capture,
                         {test::card_capture_id, "Digital Audio Interface (USB Video)", true, {2, 48000, false, 24}});
    start();
    ASSERT_TRUE(wait_error("0x80004001"));
    // The card was matched before opening it failed, so the status names the source along with the
    // error.
    EXPECT_EQ(block().source->id, test::card_capture_id);
    EXPECT_EQ(stats().open_attempts, 1u);
    // Each pass stops at 1999 ms, where the count must not have moved, then adds the last 1 ms.
    // The attempt counter has to show the retry, since the error status looks the same before and
    // after it.
    for (std::uint64_t attempt = 2; attempt <= 3; ++attempt) {
        clock->advance(1999ms);
        let_loop_turn();
        EXPECT_EQ(stats().open_attempts, attempt - 1);
        clock->advance(1ms);
        ASSERT_TRUE(eventually([&] { return stats().open_attempts == attempt; }));
        EXPECT_EQ(block().status, SoundStatus::error("0x80004001"));
    }
    EXPECT_EQ(stats().streams_live, 0u);
}

TEST_F(SoundThread, OpenFailuresShowTheFailingCallsCode) {
    // A call to make fail, the code it returns and the text the status must show for it.
    struct Case {
        sim::SoundCall call;
        Hresult hr;
        const char* text;
    };
    const Case cases[] = {
        {sim::SoundCall::ActivateCapture, hr_access_denied, "0x80070005"},
        {sim::SoundCall::InitializeOutput, hresult(0x88890008), "0x88890008"},
        {sim::SoundCall::StartOutput, hr_fail, "0x80004005"},
        {sim::SoundCall::Device, hr_ok, "0x00000000"}, // success without a device
        {sim::SoundCall::GetRenderService, hr_ok, "0x00000000"},
    };
    // Starts with a name that matches nothing, so the first fault is in place before any open is
    // tried.
    start("", {});
    ASSERT_TRUE(wait_status(Kind::NoMatch));
    // Gains one trailing space per case, so the fifth request ends in five of them, and it must
    // still match the card.
    std::string name = "USB Video";
    for (const Case& c : cases) {
        system->fail(c.call, c.hr, 1);
        name += " "; // a new request, so a new attempt at once
        requests.send(sound_request::Source{name, {}});
        ASSERT_TRUE(wait_error(c.text)) << c.text;
        EXPECT_EQ(block().source->id, test::card_capture_id);
        // The fault was once: the next attempt plays.
        clock->advance(2s);
        ASSERT_TRUE(wait_status(Kind::Playing)) << c.text;
        // Back to no match, which closes the stream, so the next fault meets a fresh open.
        requests.send(sound_request::Source{"", {}});
        ASSERT_TRUE(wait_status(Kind::NoMatch));
    }
    // The attempts failed at different depths; whatever they had already opened must have been
    // released.
    EXPECT_EQ(stats().streams_live, 0u);
    EXPECT_EQ(stats().held_at_close, 0u);
}

TEST_F(SoundThread, OutputUnpluggedWhilePlayingShowsAnErrorThenPlaysOnTheDefault) {
    start("USB Video", {}, monitor_id);
    ASSERT_TRUE(wait_playing_on(monitor_id));
    // The retry is timed before the error shows: the clock moved right after
    // the error appears counts towards it, however late the thread reads it.
    *hold_after_error = true;
    system->remove_endpoint(monitor_id);
    clock->advance(10ms); // the next packet finds the output gone
    ASSERT_TRUE(wait_error("0x88890004"));
    const SoundStatusBlock failed_block = block();
    EXPECT_EQ(failed_block.source->id, test::card_capture_id);
    EXPECT_EQ(failed_block.output->id, monitor_id) << "source and output keep their values";
    // The error came with the clock at 10 ms, so the retry is due at 510 ms. This advance stops at
    // 500 ms, where the error must still stand, and the next one reaches the due time.
    clock->advance(490ms);
    let_loop_turn();
    EXPECT_EQ(block().status, SoundStatus::error("0x88890004"));
    clock->advance(10ms);
    // The request still names the monitor. As that endpoint is gone, the retry plays on the
    // default output instead of failing again.
    ASSERT_TRUE(wait_playing_on(test::speakers_id));
    EXPECT_EQ(stats().held_at_close, 0u);
    EXPECT_EQ(stats().streams_live, 1u);
}

TEST_F(SoundThread, CaptureUnpluggedWhilePlayingIsNoticedWithoutPackets) {
    start();
    ASSERT_TRUE(wait_status(Kind::Playing));
    *hold_after_error = true; // as above: the retry counts from the error shown
    system->remove_endpoint(test::card_capture_id);
    // No packet ever comes from a vanished device; the pump still asks.
    ASSERT_TRUE(wait_error("0x88890004"));
    // The clock has not moved since the start, so this is the full retry delay. The card is still
    // absent, and the error gives way to NoMatch with the source cleared.
    clock->advance(500ms);
    ASSERT_TRUE(wait_status(Kind::NoMatch));
    EXPECT_FALSE(block().source.has_value());
    EXPECT_EQ(stats().streams_live, 0u);
}

TEST_F(SoundThread, StoredOutputThatIsGoneFallsBackToTheDefault) {
    start("USB Video", {}, "{0.0.0.00000000}.{gone}");
    ASSERT_TRUE(wait_playing_on(test::speakers_id));
}

TEST_F(SoundThread, TheSameRequestAgainDoesNotRestartTheStream) {
    start("USB Video", {}, std::nullopt);
    ASSERT_TRUE(wait_status(Kind::Playing));
    requests.send(sound_request::Source{"USB Video", {}});
    requests.send(sound_request::Output{std::nullopt});
    let_loop_turn();
    // Counts openings as well as live streams, since closing and reopening would also leave one
    // stream live.
    EXPECT_EQ(stats().streams_opened, 1u);
    EXPECT_EQ(stats().streams_live, 1u);

    // A different request restarts at once (the clock stands still).
    requests.send(sound_request::Output{std::string(test::speakers_id)});
    ASSERT_TRUE(eventually([&] { return stats().streams_opened == 2; }));
    // Repeating the output must change nothing, while choosing the same card by id instead of by
    // name must restart. The total therefore goes from 2 to 3, not to 4.
    requests.send(sound_request::Output{std::string(test::speakers_id)});
    requests.send(sound_request::Source{"USB Video", {SoundSource::Kind::Id, test::card_capture_id}});
    ASSERT_TRUE(eventually([&] { return stats().streams_opened == 3; }));
    requests.send(sound_request::Source{"USB Video", {SoundSource::Kind::Id, test::card_capture_id}});
    let_loop_turn();
    EXPECT_EQ(stats().streams_opened, 3u);
    EXPECT_EQ(stats().streams_live, 1u);
    EXPECT_EQ(block().status.kind, Kind::Playing);
}

TEST_F(SoundThread, OffOpensNothingAndStillAnswersRequests) {
    start("USB Video", {SoundSource::Kind::Off, {}});
    ASSERT_TRUE(wait_status(Kind::Off));
    EXPECT_FALSE(block().source.has_value());
    // Answered without the attempt timer: the clock does not move.
    requests.send(sound_request::Source{"USB Video", {}});
    ASSERT_TRUE(wait_status(Kind::Playing));
    requests.send(sound_request::Source{"USB Video", {SoundSource::Kind::Off, {}}});
    ASSERT_TRUE(wait_status(Kind::Off));
    EXPECT_FALSE(block().source.has_value());
    EXPECT_EQ(stats().streams_live, 0u);
    // The two Off periods opened nothing; the single attempt belongs to the request between them.
    EXPECT_EQ(stats().open_attempts, 1u);
    quit(); // joins: Quit is taken while Off
    EXPECT_FALSE(thread.has_value());
}

TEST_F(SoundThread, StoredIdThatIsMissingIsNoMatchUntilItReturns) {
    system->remove_endpoint(test::card_capture_id);
    // The video name fits no endpoint, so the stored id alone can find the card.
    start("Something Else", {SoundSource::Kind::Id, test::card_capture_id});
    ASSERT_TRUE(wait_status(Kind::NoMatch));
    system->add_endpoint(SoundDirection::Capture, {test::card_capture_id, ""}); // name unreadable
    clock->advance(2s);
    ASSERT_TRUE(wait_status(Kind::Playing));
    EXPECT_EQ(block().source, (SoundEndpoint{test::card_capture_id, ""}));
}

TEST_F(SoundThread, EndsWhenEverySenderIsGoneAndClosesThePair) {
    start();
    ASSERT_TRUE(wait_status(Kind::Playing));
    clock->advance(10ms);
    // Drops the only sender without sending Quit, so the closed channel by itself must end the
    // loop.
    requests.reset();
    thread->join();
    thread.reset();
    EXPECT_EQ(stats().streams_live, 0u);
    EXPECT_EQ(stats().held_at_close, 0u);
    EXPECT_EQ(stats().threads_started, 1u);
    EXPECT_EQ(stats().threads_ended, 1u);
    // The pair is closed while the thread's COM apartment still exists.
    const std::vector<std::string> calls = system->calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"StopCapture", "StopOutput", "ThreadEnding"}));
    // The platform's clock function holds a copy of shared too, so a count of 1 shows that it has
    // been released as well.
    EXPECT_EQ(shared.use_count(), 1) << "the thread drops its reference when it ends";
}

} // namespace
} // namespace ls

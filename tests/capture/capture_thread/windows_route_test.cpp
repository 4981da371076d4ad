// The capture thread on the Windows route: opening outcomes, retries, commands,
// restarts after events and the way a run is stopped.

#include "capture/devices.h"
#include "capture/formats.h"
#include "thread_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace ls::test {
namespace {

using Kind = CaptureState::Kind;
using sim::CallKind;

// An unset format counts as no match, so this can be polled before anything has been opened.
bool is_size(const std::optional<NativeFormat>& f, std::uint32_t w, std::uint32_t h) {
    return f && f->width == w && f->height == h;
}

// ---- opening outcomes ----

struct OpenCase {
    // Becomes part of the test name, so it has to be unique and made of letters and digits.
    const char* name;
    // Applied after the device is added and before the thread starts, so the first attempt already
    // meets it.
    std::function<void(sim::SimVideoPlatform&)> setup;
    // Compared as a whole, kind and text together.
    CaptureState expected;
};

class OpenOutcomeTest : public ::testing::TestWithParam<OpenCase> {};

// The clock is not advanced here, so no retry comes due and the outcome of the first attempt stays
// published. That is also why exact call counts can be checked.
TEST_P(OpenOutcomeTest, PublishesStateAndLeavesNothingOpen) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(1920, 1080, 60)}));
    GetParam().setup(*h.video);
    h.start();
    ASSERT_TRUE(eventually([&] { return h.status().state == GetParam().expected; })) << h.status().state.text;
    const CaptureStatus s = h.status();
    ASSERT_TRUE(s.device.has_value());
    EXPECT_EQ(s.device->link, usb_link);
    // The default route tries the direct way first. The reason it did not apply stays in the
    // status even when the Windows route fails as well.
    EXPECT_EQ(s.direct, DirectStatus::of(DirectStatus::Kind::OtherCard));
    // A failed attempt keeps no run: everything it opened is released.
    EXPECT_TRUE(eventually([&] { return h.video->live_sources() == 0 && h.video->live_readers() == 0; }));
    // A source that was made is shut down again.
    if (!h.video->calls(usb_link, CallKind::CreateReader).empty()) {
        // A CreateReader call means that a source object existed. Cases that fail while opening
        // the source do not get here, as there is nothing to shut down.
        EXPECT_EQ(h.video->calls(usb_link, CallKind::Shutdown).size(), 1u);
    }
}

// The rows follow the opening path: source, reader, native types, type selection, first read.
// Codes that mean another program holds the device give Busy with an empty text at whichever step
// they occur. Other failures put the code into the text as eight lower-case hex digits, so hr_fail
// reads 0x80004005. A success code without an object counts as a failure and reads 0x00000000.
const OpenCase open_cases[] = {
    {"AccessDenied", [](auto& v) { v.set_open_outcome(usb_link, sim::OpenOutcome::fail(hr_access_denied)); },
     {Kind::Busy, {}}},
    {"SharingViolation",
     [](auto& v) { v.set_open_outcome(usb_link, sim::OpenOutcome::fail(sim::hr_sharing_violation)); },
     {Kind::Busy, {}}},
    {"HwMftFailedStart",
     [](auto& v) { v.set_open_outcome(usb_link, sim::OpenOutcome::fail(sim::hr_hw_mft_failed_start_streaming)); },
     {Kind::Busy, {}}},
    {"Preempted", [](auto& v) { v.set_open_outcome(usb_link, sim::OpenOutcome::fail(sim::hr_device_preempted)); },
     {Kind::Busy, {}}},
    {"OtherFailure", [](auto& v) { v.set_open_outcome(usb_link, sim::OpenOutcome::fail(hr_fail)); },
     CaptureState::failed("0x80004005")},
    {"SourceWithoutObject", [](auto& v) { v.set_open_outcome(usb_link, sim::OpenOutcome::null_object()); },
     CaptureState::failed("0x00000000")},
    {"SourceAttrs", [](auto& v) { v.set_open_outcome(usb_link, sim::OpenOutcome::attrs_failed()); },
     CaptureState::failed("attrs")},
    {"ReaderFails",
     [](auto& v) { v.set_reader_outcome(usb_link, sim::OpenOutcome::fail(sim::hr_invalid_media_type)); },
     CaptureState::failed("0xc00d36b4")},
    {"ReaderBusy", [](auto& v) { v.set_reader_outcome(usb_link, sim::OpenOutcome::fail(hr_access_denied)); },
     {Kind::Busy, {}}},
    {"ReaderWithoutObject", [](auto& v) { v.set_reader_outcome(usb_link, sim::OpenOutcome::null_object()); },
     CaptureState::failed("0x00000000")},
    {"ReaderAttrs", [](auto& v) { v.set_reader_outcome(usb_link, sim::OpenOutcome::attrs_failed()); },
     CaptureState::failed("attrs")},
    {"NoNativeTypes", [](auto& v) { v.set_types(usb_link, {}); }, CaptureState::failed("kein Format")},
    {"TypeRefused", [](auto& v) { v.set_current_type_fails(usb_link, true); }, CaptureState::failed("0xc00d36b4")},
    {"FirstReadFails", [](auto& v) { v.set_read_sample_hr(usb_link, hr_fail); },
     CaptureState::failed("0x80004005")},
    {"FirstReadBusy", [](auto& v) { v.set_read_sample_hr(usb_link, sim::hr_device_preempted); }, {Kind::Busy, {}}},
};

// Names each test after its row instead of its index, so a failure report says which outcome
// broke.
INSTANTIATE_TEST_SUITE_P(Outcomes, OpenOutcomeTest, ::testing::ValuesIn(open_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CaptureThreadTest, OpensChosenFormatAndDeliversFrames) {
    Harness h;
    // Added first on purpose: the automatic choice must not simply take the first device in the
    // list.
    h.video->add_device(device("Integrated Webcam", webcam_link, {sim::nv12(640, 480, 30)}));
    // The target rate is 60, so the larger 3840x2160 type at 30 loses to 1920x1080 at 60. Two
    // types are left at that size and rate, and the subtype decides between index 0 and index 2.
    h.video->add_device(device("USB Video", usb_link,
                               {sim::yuy2(1920, 1080, 60), sim::nv12(3840, 2160, 30), sim::nv12(1920, 1080, 60)}));
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));
    const CaptureStatus s = h.status();
    EXPECT_EQ(s.device->name, "USB Video");
    EXPECT_EQ(s.formats.size(), 3u);
    ASSERT_TRUE(is_size(s.current, 1920, 1080));
    EXPECT_EQ(s.current->index, 2u); // NV12 beats YUY2 at equal size and rate
    EXPECT_FALSE(s.converted);
    EXPECT_TRUE(s.current_color.has_value());
    EXPECT_EQ(s.latency_present, 0u);
    // The device not chosen must not even be opened for a look.
    EXPECT_TRUE(h.video->calls(webcam_link, CallKind::Open).empty());
    // The reader asks for low latency and answers asynchronously.
    const auto readers = h.video->calls(usb_link, CallKind::CreateReader);
    // Has to stop the test on a mismatch, because the next line reads element 0.
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_TRUE(readers[0].asynchronous);
    // Running alone does not prove that pictures arrive, so a frame has to come through the shared
    // state too.
    ASSERT_TRUE(eventually([&] { return h.shared->take().has_value(); }));
}

TEST(CaptureThreadTest, NoDeviceIsRetriedUntilOneAppears) {
    Harness h;
    h.start();
    ASSERT_TRUE(h.wait_state(Kind::NoDevice));
    // With no device found, both the device and the direct status are empty rather than left at
    // some default.
    EXPECT_FALSE(h.status().device.has_value());
    EXPECT_FALSE(h.status().direct.has_value());
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(1280, 720, 60)}));
    // Gives the loop real time to notice the new device too early. It also makes sure the next
    // search time is set before the clock moves.
    let_loop_turn();
    EXPECT_TRUE(is_state(h.status(), Kind::NoDevice)); // not before the 2 s timer
    h.advance(search_interval);
    EXPECT_TRUE(h.wait_running_on(usb_link));
}

TEST(CaptureThreadTest, BusyDeviceIsRetriedEveryTwoSeconds) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(1920, 1080, 60)}));
    h.video->set_open_outcome(usb_link, sim::OpenOutcome::fail(sim::hr_sharing_violation));
    h.start();
    ASSERT_TRUE(h.wait_state(Kind::Busy));
    ASSERT_EQ(h.opens(usb_link), 1u);

    let_loop_turn(); // the attempt has set its next search time
    // Stops 100 ms short: after 1900 of 2000 ms there must still be one attempt, and the next 100
    // ms reach the deadline exactly.
    h.advance(search_interval - std::chrono::milliseconds(100));
    let_loop_turn();
    EXPECT_EQ(h.opens(usb_link), 1u);
    h.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(eventually([&] { return h.opens(usb_link) == 2; }));
    // The second attempt must have set its own deadline before the clock moves again. Otherwise
    // the deadline would be counted from the later time and the third attempt would not come.
    let_loop_turn();
    h.advance(search_interval);
    ASSERT_TRUE(eventually([&] { return h.opens(usb_link) == 3; }));
    // The platform stamps attempts with the same manual clock, so the gaps can be compared for
    // equality without a tolerance.
    const auto times = h.video->open_attempts(usb_link);
    EXPECT_EQ(times[1] - times[0], search_interval);
    EXPECT_EQ(times[2] - times[1], search_interval);
    EXPECT_TRUE(is_state(h.status(), Kind::Busy));

    // The other program lets go.
    h.video->set_open_outcome(usb_link, sim::OpenOutcome::success());
    // Success alone changes nothing yet: the waiting thread learns of it at its next search time.
    let_loop_turn();
    h.advance(search_interval);
    EXPECT_TRUE(h.wait_running_on(usb_link));
}

TEST(CaptureThreadTest, SelectDeviceSwitchesAtOnce) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(1920, 1080, 60)}));
    h.video->add_device(device("Integrated Webcam", webcam_link, {sim::nv12(1280, 720, 30)}));
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));

    // Letter case of the link does not matter; no time passes on the clock.
    std::string upper = webcam_link;
    // Changes ASCII letters only and does not depend on the locale.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    // The clock stands still from here on, so the switch can only come from the command and not
    // from a search time.
    h.send(capture_command::SelectDevice{upper});
    ASSERT_TRUE(h.wait_running_on(webcam_link));
    EXPECT_TRUE(is_size(h.status().current, 1280, 720));
    // One shutdown of the old device and one live source and reader together show that the first
    // run was released and the second is the one left.
    EXPECT_EQ(h.video->calls(usb_link, CallKind::Shutdown).size(), 1u);
    EXPECT_EQ(h.video->live_sources(), 1u);
    EXPECT_EQ(h.video->live_readers(), 1u);

    // No link means automatic choice, which goes back to the device it took at the start.
    h.send(capture_command::SelectDevice{std::nullopt});
    EXPECT_TRUE(h.wait_running_on(usb_link));
}

TEST(CaptureThreadTest, SetFixedFormatReopensWithTheChoiceOrAutomatically) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(1920, 1080, 60), sim::nv12(1280, 720, 60)}));
    const std::string key = device_key(usb_link);
    // Stored before the thread starts, so that the very first opening uses it. Without it the
    // automatic choice would take 1920x1080, which is why 1280x720 proves that the entry was
    // found.
    h.shared->fixed_formats().lock()->emplace(key, ModeChoice{1280, 720, 60.0, "NV12"});
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));
    ASSERT_TRUE(is_size(h.status().current, 1280, 720));

    // Released: the automatic choice takes the larger format, without waiting for a timer.
    h.send(capture_command::SetFixedFormat{usb_link, std::nullopt});
    // Polls the size and not the state: the state was Running before the command as well, so
    // waiting for it would pass at once.
    ASSERT_TRUE(eventually([&] { return is_size(h.status().current, 1920, 1080); }));
    EXPECT_TRUE(h.shared->fixed_formats().lock()->empty());
    EXPECT_TRUE(h.wait_running_on(usb_link));
    // One opening at the start and one for the command. A higher number would mean that the change
    // restarted the capture more than once.
    EXPECT_EQ(h.opens(usb_link), 2u);

    // Fixed again under a key written in another case: stored lower case.
    std::string upper = usb_link;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    // The link is sent in upper case while the expected key comes from the lower-case link, so a
    // key stored as received would fail the comparison below.
    h.send(capture_command::SetFixedFormat{upper, ModeChoice{1280, 720, 60.0, "NV12"}});
    ASSERT_TRUE(eventually([&] { return is_size(h.status().current, 1280, 720); }));
    auto fixed = h.shared->fixed_formats().snapshot();
    // Guards the begin() access below and shows that the command left a single entry.
    ASSERT_EQ(fixed.size(), 1u);
    EXPECT_EQ(fixed.begin()->first, key);
}

TEST(CaptureThreadTest, SetRouteReopens) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(1920, 1080, 60)}));
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));
    h.send(capture_command::SetRoute{RouteMode::DirectOnly});
    // The running Windows capture has to end although it worked, since this route does not allow
    // it for a card without direct access.
    ASSERT_TRUE(eventually([&] { return h.status().state == CaptureState::failed("OtherCard"); }));
    EXPECT_EQ(h.video->live_sources(), 0u);
    h.send(capture_command::SetRoute{RouteMode::WindowsOnly});
    EXPECT_TRUE(h.wait_running_on(usb_link));
    // The first start and the return to the Windows route. The time on the direct route adds no
    // opening of its own.
    EXPECT_EQ(h.opens(usb_link), 2u);
}

// ---- events of a running capture ----

struct EventCase {
    // Used as the test name suffix, as in OpenCase.
    const char* name;
    // Injected once the stream is running, ahead of its next ordinary frame.
    sim::Answer answer;
    CaptureState::Kind state_after; // until the restart
    // Empty unless the state carries an error code.
    std::string text;
};

class RunEventTest : public ::testing::TestWithParam<EventCase> {};

// The stop and the reopening are checked apart: the run ends with the clock standing still, and
// the device is opened again only when the clock reaches the restart time.
TEST_P(RunEventTest, StopsTheRunAndReopensHalfASecondLater) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(640, 480, 60)}));
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));
    // Waits for delivered frames so that the injected answer hits a stream in full flow and not
    // its first read.
    ASSERT_TRUE(eventually([&] { return h.video->samples_delivered(usb_link) >= 2; }));

    h.video->inject(usb_link, GetParam().answer);
    ASSERT_TRUE(eventually([&] { return h.video->calls(usb_link, CallKind::Shutdown).size() == 1; }));
    // Read once, right after the Shutdown call was seen. The thread therefore has to publish the
    // new state before it shuts the source down; the other order would make this fail now and
    // then.
    EXPECT_EQ(h.status().state, (CaptureState{GetParam().state_after, GetParam().text}));
    EXPECT_EQ(h.opens(usb_link), 1u);

    let_loop_turn(); // the stop has set the restart time
    // After 400 of 500 ms nothing may have been opened. The remaining 100 ms complete the delay.
    h.advance(restart_delay - std::chrono::milliseconds(100));
    let_loop_turn();
    EXPECT_EQ(h.opens(usb_link), 1u);
    h.advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(eventually([&] { return h.opens(usb_link) == 2; }));
    EXPECT_TRUE(h.wait_running_on(usb_link));
}

// A failing status replaces the published state, by Failed with the code or by Busy. End of stream
// and the error flag end the run too, but leave Running in place until the restart.
INSTANTIATE_TEST_SUITE_P(
    Events, RunEventTest,
    ::testing::Values(EventCase{"ReadError", sim::Answer::error(hr_fail), Kind::Failed, "0x80004005"},
                      EventCase{"ReadErrorBusy", sim::Answer::error(sim::hr_device_preempted), Kind::Busy, ""},
                      EventCase{"EndOfStream", sim::Answer::end_of_stream(), Kind::Running, ""},
                      EventCase{"ErrorFlag", sim::Answer::flagged(stream_flag::error), Kind::Running, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CaptureThreadTest, UnpluggedDeviceRecoversWhenItComesBack) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(640, 480, 60)}));
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));

    h.video->set_present(usb_link, false);
    // The code is that of an invalidated device, which the pending or next read answers once the
    // device is gone.
    ASSERT_TRUE(eventually([&] { return h.status().state == CaptureState::failed("0xc00d3ea2"); }));
    let_loop_turn();
    // The restart comes due first and finds an empty list. That turns the failure into NoDevice
    // and clears the device, and from then on the search interval applies instead of the restart
    // delay.
    h.advance(restart_delay);
    ASSERT_TRUE(h.wait_state(Kind::NoDevice));
    EXPECT_FALSE(h.status().device.has_value());
    EXPECT_FALSE(h.status().direct.has_value());
    EXPECT_EQ(h.video->live_sources(), 0u);

    h.video->set_present(usb_link, true);
    let_loop_turn();
    h.advance(search_interval);
    EXPECT_TRUE(h.wait_running_on(usb_link));
    // Checks that frames flow again after the replug and not merely that the state says so.
    EXPECT_TRUE(eventually([&] { return h.shared->take().has_value(); }));
}

// The chosen device unplugged at a search: another one stands in, and the
// chosen one is taken again once it is back, at the next search time. The
// automatic choice does not wander like that.
TEST(CaptureThreadTest, AChosenDeviceThatComesBackReplacesTheStandIn) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(640, 480, 60)}));
    h.video->add_device(device("Integrated Webcam", webcam_link, {sim::nv12(1280, 720, 30)}));
    // Taken away before the start, so the first search for the chosen link finds only the webcam.
    h.video->set_present(usb_link, false);
    h.start(usb_link);
    ASSERT_TRUE(h.wait_running_on(webcam_link));

    h.video->set_present(usb_link, true);
    let_loop_turn();
    // This holds at once if nothing has moved. The turn before it is what would give a premature
    // switch time to show.
    EXPECT_TRUE(h.wait_running_on(webcam_link)); // not before the search time
    h.advance(search_interval);
    ASSERT_TRUE(h.wait_running_on(usb_link));
    EXPECT_TRUE(eventually([&] { return h.shared->take().has_value() && h.video->live_readers() == 1u; }));
    EXPECT_EQ(h.video->calls(webcam_link, CallKind::Shutdown).size(), 1u);

    // On the chosen device, and on the automatic choice, nothing restarts.
    const std::size_t opens = h.video->calls(usb_link, CallKind::Open).size();
    h.advance(search_interval);
    let_loop_turn();
    // Drops the explicit choice. The command reopens even though the automatic choice lands on the
    // same device, and this is the one extra opening expected below.
    h.send(capture_command::SelectDevice{std::nullopt});
    ASSERT_TRUE(h.wait_running_on(usb_link));
    // Three more search times, each with real time for the loop to act, must add no opening.
    for (int i = 0; i < 3; ++i) {
        h.advance(search_interval);
        let_loop_turn();
    }
    EXPECT_EQ(h.video->calls(usb_link, CallKind::Open).size(), opens + 1); // the one SelectDevice asked for
}

TEST(CaptureThreadTest, StoppingDetachesTheReaderBeforeFlushAndShutdown) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(320, 240, 60)}));
    h.video->set_time_scale(4.0); // many answers in flight while it stops
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));
    ASSERT_TRUE(eventually([&] { return h.video->samples_delivered(usb_link) >= 5; }));
    // Returns after the join, so the capture thread adds no more calls to the list read below.
    h.quit();

    const auto calls = h.video->calls();
    // The call list is in order of time, so searching for Shutdown from the Flush onward checks
    // the order of the two as well as their presence.
    auto flush = std::find_if(calls.begin(), calls.end(), [](const sim::Call& c) { return c.kind == CallKind::Flush; });
    ASSERT_NE(flush, calls.end());
    auto shutdown = std::find_if(flush, calls.end(), [](const sim::Call& c) { return c.kind == CallKind::Shutdown; });
    EXPECT_NE(shutdown, calls.end());
    // An answer that still reached the handler after the flush would make it ask for the next
    // frame, and that request would show up here.
    EXPECT_TRUE(std::none_of(flush, calls.end(), [](const sim::Call& c) { return c.kind == CallKind::ReadSample; }));
    EXPECT_TRUE(eventually([&] { return h.video->live_sources() == 0 && h.video->live_readers() == 0; }));
    // The whole life of the capture uses one thread, and it has ended by the time quit() returns.
    EXPECT_EQ(h.video->threads_started(), 1);
    EXPECT_EQ(h.video->threads_ended(), 1);
    EXPECT_EQ(h.video->started_thread_names(), std::vector<std::string>{"aufnahme"});
    // Each buffer locked for reading was unlocked again, also for answers that arrived during the
    // stop.
    EXPECT_EQ(h.video->buffers_left_locked(), 0u);
}

TEST(CaptureThreadTest, EndsWhenTheCommandChannelCloses) {
    Harness h;
    h.video->add_device(device("USB Video", usb_link, {sim::nv12(320, 240, 60)}));
    h.start();
    ASSERT_TRUE(h.wait_running_on(usb_link));
    // Drops the sender without a Quit, so the closed channel is the only sign the thread gets.
    h.commands.reset();
    h.thread->join(); // hangs (and the test times out) if the loop ignores the closed channel
    // Emptied by hand so that the harness destructor does not try to send Quit through the dropped
    // sender.
    h.thread.reset();
    EXPECT_EQ(h.video->live_sources(), 0u);
    EXPECT_EQ(h.video->threads_ended(), 1);
}

// The link alone decides the case, since the device name and its types are the same for each row.
struct DirectOnlyCase {
    const char* name;
    std::string link;
    // Expected both as the failure text and as the name of the direct status, which have to agree.
    std::string text;
};

class DirectOnlyTest : public ::testing::TestWithParam<DirectOnlyCase> {};

TEST_P(DirectOnlyTest, OpensNothingWithoutTheDirectRoute) {
    Harness h;
    h.video->add_device(device("Some capture", GetParam().link, {sim::nv12(1920, 1080, 60)}));
    // No device is named, but the list holds just one, so the automatic choice has to take it.
    h.start(std::nullopt, RouteMode::DirectOnly);
    ASSERT_TRUE(eventually([&] { return h.status().state == CaptureState::failed(GetParam().text); }))
        << h.status().state.text;
    // Must stop the test when empty, because the next line dereferences it.
    ASSERT_TRUE(h.status().direct.has_value());
    EXPECT_EQ(direct_status_name(*h.status().direct), GetParam().text);
    // Checks the recorded Open calls and not the live sources, so a device opened briefly and
    // closed again would be noticed too.
    EXPECT_TRUE(h.video->calls(GetParam().link, CallKind::Open).empty());
}

// Three reasons for having no direct route: a card of another kind, a USB model, and a PCIe card
// whose library is absent. Name and text are separate fields because a text such as No(NoLibrary)
// contains characters that a test name may not have.
INSTANTIATE_TEST_SUITE_P(Routes, DirectOnlyTest,
                         ::testing::Values(DirectOnlyCase{"OtherCard", usb_link, "OtherCard"},
                                           DirectOnlyCase{"MagewellUsb", magewell_usb_link, "MagewellUsb"},
                                           // No vendor library in this harness.
                                           DirectOnlyCase{"Pcie", magewell_pcie_link, "No(NoLibrary)"}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace ls::test

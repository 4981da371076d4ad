// The capture thread with a simulated Magewell card: the once-a-second signal
// check and its restart rule on the Windows route, and the route decision for
// the direct route.

#include "capture/devices.h"
#include "capture/direct_capture.h"
#include "capture/sim/sim_card.h"
#include "thread_harness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace ls::test {
namespace {

using Kind = CaptureState::Kind;
using sim::CallKind;

const std::vector<MediaType> magewell_types = {sim::nv12(1920, 1080, 60), sim::nv12(1280, 720, 50),
                                               sim::nv12(1280, 720, 60), sim::nv12(1920, 1080, 30)};

bool is_format(const std::optional<NativeFormat>& f, std::uint32_t w, std::uint32_t h, double rate) {
    return f && f->width == w && f->height == h && f->rate() == rate;
}

struct CardHarness : Harness {
    explicit CardHarness(bool manual_clock = true, std::optional<sim::CardFamily> family = sim::CardFamily::Pro,
                         sim::CardSignal signal = sim::signal_of(1920, 1080, 60),
                         const std::string& link = magewell_pcie_link)
        : Harness(manual_clock) {
        // Without a family the card has no channel for the device.
        if (family) channel = card.add_channel(link, *family, signal);
        video->add_device(device("00-00 Pro Capture HDMI 4K+", link, magewell_types));
    }
    // The capture thread ends before the card goes away.
    ~CardHarness() { quit(); }
    CardHarness(const CardHarness&) = delete;
    CardHarness& operator=(const CardHarness&) = delete;
    void start_on(RouteMode route) { start(std::nullopt, route, library); }

    sim::SimCard card;
    int channel = 0;
    std::shared_ptr<MagewellLibrary> library = std::make_shared<MagewellLibrary>(sim::SimCard::loader());
};

// Pro Capture cards on the Windows route and Magewell USB devices (which have
// no direct route) are both watched.
struct WatchedCase {
    const char* name;
    std::string link;
    RouteMode route;
    DirectStatus direct;
};
std::ostream& operator<<(std::ostream& out, const WatchedCase& c) { return out << c.name; }

class InputChangeTest : public ::testing::TestWithParam<WatchedCase> {};

TEST_P(InputChangeTest, ReopensWithTheNewFormatAtTheNextCheck) {
    const WatchedCase& c = GetParam();
    CardHarness h(true, sim::CardFamily::Pro, sim::signal_of(1920, 1080, 60), c.link);
    h.start_on(c.route);
    ASSERT_TRUE(h.wait_running_on(c.link));
    CaptureStatus s = h.status();
    EXPECT_EQ(s.direct, c.direct);
    EXPECT_TRUE(is_format(s.current, 1920, 1080, 60.0));
    ASSERT_TRUE(s.signal.has_value());
    EXPECT_EQ(s.signal->height, 1080u);

    h.card.set_signal(h.channel, sim::signal_of(1280, 720, 50));
    let_loop_turn();
    EXPECT_EQ(h.opens(c.link), 1u); // the check runs once a second, not before

    h.advance(signal_check_interval);
    ASSERT_TRUE(eventually([&] { return is_format(h.status().current, 1280, 720, 50.0); }));
    EXPECT_TRUE(h.wait_running_on(c.link));
    s = h.status();
    EXPECT_EQ(s.signal_state, 3u);
    ASSERT_TRUE(s.signal.has_value());
    EXPECT_EQ(s.signal->width, 1280u);
    EXPECT_EQ(s.signal->fps, 50.0);
    EXPECT_EQ(h.opens(c.link), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, InputChangeTest,
    ::testing::Values(WatchedCase{"ProCaptureOnTheWindowsRoute", magewell_pcie_link, RouteMode::WindowsOnly,
                                  DirectStatus::of(DirectStatus::Kind::Off)},
                      WatchedCase{"MagewellUsb", magewell_usb_link, RouteMode::DirectFirst,
                                  DirectStatus::of(DirectStatus::Kind::MagewellUsb)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SignalCheckTest, InputChangeReopensWithinAboutASecondOnTheRealClock) {
    CardHarness h(false);
    h.start_on(RouteMode::WindowsOnly);
    ASSERT_TRUE(h.wait_running_on(magewell_pcie_link));
    h.card.set_signal(h.channel, sim::signal_of(1280, 720, 50));
    // The limit only guards against a hang; the check itself comes once a second.
    EXPECT_TRUE(eventually([&] { return is_format(h.status().current, 1280, 720, 50.0); }));
}

// The driver lists only its 1080p type, stating the row pitch of that size;
// the card's input is 720p. The signal's size is written over the type, and
// the device delivers plain buffers packed at 1280 bytes a row.
TEST(SignalCheckTest, SignalSizeOverANativeStrideStillDeliversFrames) {
    CardHarness h(true, sim::CardFamily::Pro, sim::signal_of(1280, 720, 60));
    sim::TypeOptions row_layout;
    row_layout.stride = 1920;
    row_layout.sample_size = 1920 * 1080 * 3 / 2;
    h.video->set_types(magewell_pcie_link, {sim::nv12(1920, 1080, 60, 1, row_layout)});
    sim::SimBufferLayout plain;
    plain.two_d = false;
    h.video->set_layout(magewell_pcie_link, plain);
    h.start_on(RouteMode::WindowsOnly);
    ASSERT_TRUE(h.wait_running_on(magewell_pcie_link)) << h.status().state.text;
    EXPECT_TRUE(is_format(h.status().current, 1280, 720, 60.0));

    std::optional<CapturedFrame> frame;
    ASSERT_TRUE(eventually([&] { return (frame = h.shared->take()).has_value(); }))
        << "running, but every frame was dropped";
    EXPECT_EQ(frame->width, 1280u);
    EXPECT_EQ(frame->height, 720u);
    EXPECT_EQ(frame->pixels, sim::expected_frame(sim::nv12(1280, 720, 60), frame->pixels[0]));
}

struct RuleCase {
    const char* name;
    sim::CardSignal next;
    bool fixed;
    bool restarts;
    std::uint8_t signal_state;
    bool signal_present;
};

sim::CardSignal interlaced_1080() {
    sim::CardSignal s = sim::signal_of(1920, 1080, 60);
    s.interlaced = true;
    return s;
}

class RestartRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RestartRuleTest, RestartsOnlyForANewValidSignalWithoutFixedFormat) {
    const RuleCase& c = GetParam();
    CardHarness h;
    if (c.fixed) {
        h.shared->fixed_formats().lock()->emplace(device_key(magewell_pcie_link), ModeChoice{1920, 1080, 30.0, "NV12"});
    }
    // Both keep the card on the Windows route.
    h.start_on(c.fixed ? RouteMode::DirectFirst : RouteMode::WindowsOnly);
    ASSERT_TRUE(h.wait_running_on(magewell_pcie_link));
    const std::size_t opens = h.opens(magewell_pcie_link);

    h.card.set_signal(h.channel, c.next);
    h.advance(signal_check_interval);
    ASSERT_TRUE(eventually([&] {
        const CaptureStatus s = h.status();
        return s.signal_state == c.signal_state && s.signal.has_value() == c.signal_present &&
               (!c.signal_present || s.signal->interlaced == c.next.interlaced);
    }));
    if (c.restarts) {
        EXPECT_TRUE(eventually([&] { return h.opens(magewell_pcie_link) == opens + 1; }));
    } else {
        let_loop_turn();
        EXPECT_EQ(h.opens(magewell_pcie_link), opens);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RestartRuleTest,
    ::testing::Values(RuleCase{"NewSize", sim::signal_of(1280, 720, 60), false, true, 3, true},
                      RuleCase{"NewRate", sim::signal_of(1920, 1080, 50), false, true, 3, true},
                      RuleCase{"NowInterlaced", interlaced_1080(), false, true, 3, true},
                      RuleCase{"Unchanged", sim::signal_of(1920, 1080, 60), false, false, 3, true},
                      RuleCase{"SignalLost", sim::no_signal(), false, false, 0, false},
                      RuleCase{"FixedFormat", sim::signal_of(1280, 720, 50), true, false, 3, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The direct thread follows the card's signal itself. The check compares with
// the signal in the status block, which a direct thread that has not yet
// handled the card's notice still holds from before: that is no reason to
// restart the direct run.
TEST(SignalCheckTest, NeverRestartsADirectRun) {
    CardHarness h;
    h.start_on(RouteMode::DirectFirst);
    ASSERT_TRUE(eventually([&] {
        const CaptureStatus s = h.status();
        return is_state(s, Kind::Running) && s.direct == DirectStatus::of(DirectStatus::Kind::Direct);
    })) << h.status().state.text;
    ASSERT_EQ(h.opens(magewell_pcie_link), 1u); // the format listing of the direct start

    h.shared->status().lock()->signal.reset();
    h.advance(signal_check_interval);
    ASSERT_TRUE(eventually([&] { return h.status().signal.has_value(); })); // the check has run
    let_loop_turn();
    EXPECT_EQ(h.opens(magewell_pcie_link), 1u);
    EXPECT_EQ(h.status().direct, DirectStatus::of(DirectStatus::Kind::Direct));
}

TEST(SignalCheckTest, WithoutLibraryTheSignalIsUnknown) {
    Harness h;
    h.video->add_device(device("Pro Capture", magewell_pcie_link, magewell_types));
    h.start(std::nullopt, RouteMode::DirectFirst, nullptr);
    ASSERT_TRUE(h.wait_running_on(magewell_pcie_link));
    EXPECT_EQ(h.status().direct, DirectStatus::no(DirectReason::NoLibrary));
    h.advance(signal_check_interval);
    let_loop_turn();
    const CaptureStatus s = h.status();
    EXPECT_EQ(s.signal_state, 255u);
    EXPECT_FALSE(s.signal.has_value());
    EXPECT_EQ(h.opens(magewell_pcie_link), 1u);
}

// ---- a new run starts without the figures of the one before ----

struct NewRunCase {
    const char* name;
    RouteMode route;
    DirectStatus direct;
};

std::ostream& operator<<(std::ostream& out, const NewRunCase& c) { return out << c.name; }

class NewRunTest : public ::testing::TestWithParam<NewRunCase> {};

TEST_P(NewRunTest, StartsWithoutTheDelayAndRateOfThePreviousRun) {
    const NewRunCase& c = GetParam();
    CardHarness h;
    // No frame completes, so neither route writes statistics of its own yet.
    h.card.hang_captures(direct_failure_limit);
    {
        auto s = h.shared->status().lock();
        s->latency_present = 1;
        s->latency_ms = 7.5f;
        s->measured_fps = 59.9;
    }
    h.start_on(c.route);
    ASSERT_TRUE(eventually([&] {
        const CaptureStatus s = h.status();
        return is_state(s, Kind::Running) && s.direct == c.direct;
    })) << h.status().state.text;
    const CaptureStatus s = h.status();
    EXPECT_EQ(s.latency_present, 0u);
    EXPECT_EQ(s.latency_ms, 0.0f);
    EXPECT_EQ(s.measured_fps, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, NewRunTest,
    ::testing::Values(NewRunCase{"Windows", RouteMode::WindowsOnly, DirectStatus::of(DirectStatus::Kind::Off)},
                      NewRunCase{"Direct", RouteMode::DirectFirst, DirectStatus::of(DirectStatus::Kind::Direct)}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- route decision with the direct route (real clock: the direct thread keeps its own time) ----

TEST(DirectRouteDecisionTest, CardFramesComeDirectAndFormatsAreListed) {
    CardHarness h(false);
    h.start_on(RouteMode::DirectFirst);
    ASSERT_TRUE(eventually([&] {
        const CaptureStatus s = h.status();
        return is_state(s, Kind::Running) && s.direct == DirectStatus::of(DirectStatus::Kind::Direct);
    })) << h.status().state.text;
    // The menu still lists the device's formats: read through a plain reader, then released.
    ASSERT_TRUE(eventually([&] { return h.status().formats.size() == magewell_types.size(); }));
    const auto readers = h.video->calls(magewell_pcie_link, CallKind::CreateReader);
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_FALSE(readers[0].asynchronous);
    EXPECT_EQ(h.video->live_sources(), 0u);
    EXPECT_TRUE(h.video->calls(magewell_pcie_link, CallKind::ReadSample).empty());
    EXPECT_TRUE(eventually([&] { return h.shared->take().has_value(); }));
}

struct RefusalCase {
    const char* name;
    std::optional<sim::CardFamily> family;
    sim::CardSignal signal;
    DirectReason reason;
};

class DirectRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DirectRefusalTest, FallsBackToTheWindowsRoute) {
    const RefusalCase& c = GetParam();
    CardHarness h(false, c.family, c.signal);
    h.start_on(RouteMode::DirectFirst);
    ASSERT_TRUE(h.wait_running_on(magewell_pcie_link)) << h.status().state.text;
    EXPECT_EQ(h.status().direct, DirectStatus::no(c.reason));
    EXPECT_EQ(h.opens(magewell_pcie_link), 1u);
    EXPECT_FALSE(h.video->calls(magewell_pcie_link, CallKind::ReadSample).empty());
    EXPECT_EQ(h.card.capture_calls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DirectRefusalTest,
    ::testing::Values(RefusalCase{"OddSize", sim::CardFamily::Pro, sim::signal_of(1920, 1081, 60), DirectReason::OddSize},
                      RefusalCase{"Eco", sim::CardFamily::Eco, sim::signal_of(1920, 1080, 60), DirectReason::Eco},
                      RefusalCase{"NoSignal", sim::CardFamily::Pro, sim::no_signal(), DirectReason::NoSignal},
                      RefusalCase{"NotFound", std::nullopt, sim::signal_of(1920, 1080, 60), DirectReason::NotFound}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DirectRouteDecisionTest, NoSignalRunReturnsToTheCardWhenTheSignalComes) {
    CardHarness h(true, sim::CardFamily::Pro, sim::no_signal());
    h.start_on(RouteMode::DirectFirst);
    ASSERT_TRUE(h.wait_running_on(magewell_pcie_link));
    ASSERT_EQ(h.status().direct, DirectStatus::no(DirectReason::NoSignal));
    h.card.set_signal(h.channel, sim::signal_of(1920, 1080, 60));
    h.advance(signal_check_interval);
    EXPECT_TRUE(eventually([&] { return h.status().direct == DirectStatus::of(DirectStatus::Kind::Direct); }));
}

TEST(DirectRouteDecisionTest, RepeatedTimeoutsAreRememberedUntilTheDeviceIsSelected) {
    CardHarness h(false);
    h.card.hang_captures(30);
    h.start_on(RouteMode::DirectFirst);
    // 30 waits of 250 ms for a frame that never completes, then the Windows route.
    ASSERT_TRUE(eventually(
        [&] {
            const CaptureStatus s = h.status();
            return is_state(s, Kind::Running) && s.direct == DirectStatus::failed("timeout");
        },
        std::chrono::seconds(60)))
        << h.status().state.text;
    auto windows_readers = [&] {
        std::size_t n = 0;
        for (const auto& c : h.video->calls(magewell_pcie_link, CallKind::CreateReader)) n += c.asynchronous ? 1 : 0;
        return n;
    };
    EXPECT_EQ(windows_readers(), 1u);

    // Remembered: reopening after the end of the stream does not try the card again.
    const int captures = h.card.capture_calls();
    h.video->inject(magewell_pcie_link, sim::Answer::end_of_stream());
    ASSERT_TRUE(eventually([&] { return windows_readers() == 2 && is_state(h.status(), Kind::Running); }));
    EXPECT_EQ(h.status().direct, DirectStatus::failed("timeout"));
    EXPECT_EQ(h.card.capture_calls(), captures);

    // Selecting the device forgets the failure: the card works again.
    h.send(capture_command::SelectDevice{magewell_pcie_link});
    EXPECT_TRUE(eventually([&] { return h.status().direct == DirectStatus::of(DirectStatus::Kind::Direct); }));
}

TEST(DirectRouteDecisionTest, AFailedStartIsRememberedUntilTheRouteIsSetAgain) {
    CardHarness h;
    h.card.set_start_error(sim::card_result::failed);
    h.start_on(RouteMode::DirectFirst);
    const DirectStatus failed = DirectStatus::failed(std::to_string(sim::card_result::failed));
    ASSERT_TRUE(eventually([&] {
        const CaptureStatus s = h.status();
        return is_state(s, Kind::Running) && s.direct == failed;
    })) << h.status().state.text;

    // The card would start now, but a reopen does not try it again.
    h.card.set_start_error(0);
    h.video->inject(magewell_pcie_link, sim::Answer::end_of_stream());
    ASSERT_TRUE(eventually([&] { return h.video->calls(magewell_pcie_link, CallKind::Shutdown).size() == 1; }));
    let_loop_turn(); // the stop has set the restart time
    h.advance(restart_delay);
    ASSERT_TRUE(eventually([&] { return h.opens(magewell_pcie_link) == 2 && is_state(h.status(), Kind::Running); }));
    EXPECT_EQ(h.status().direct, failed);

    // Setting the route, even to the same mode, forgets the failure.
    h.send(capture_command::SetRoute{RouteMode::DirectFirst});
    EXPECT_TRUE(eventually([&] { return h.status().direct == DirectStatus::of(DirectStatus::Kind::Direct); }));
}

TEST(DirectRouteDecisionTest, DirectOnlyRunsTheCardOrReportsWhyNot) {
    CardHarness h(false);
    h.start_on(RouteMode::DirectOnly);
    // The direct thread writes `direct` before it reports; `state` follows the report.
    ASSERT_TRUE(eventually([&] {
        const CaptureStatus s = h.status();
        return s.direct == DirectStatus::of(DirectStatus::Kind::Direct) && is_state(s, Kind::Running);
    }));

    h.card.set_signal(h.channel, sim::signal_of(1920, 1081, 60));
    // The direct thread ends its run on the signal change; the reopen finds the odd size.
    EXPECT_TRUE(eventually([&] { return h.status().state == CaptureState::failed("No(OddSize)"); }));
    EXPECT_TRUE(h.video->calls(magewell_pcie_link, CallKind::ReadSample).empty());
}

} // namespace
} // namespace ls::test

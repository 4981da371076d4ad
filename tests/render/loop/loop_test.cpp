// The render loop on the recording renderer, pass by pass, with the clock the
// test moves.

#include "loop_harness.h"

#include "capture/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

namespace ls::test {
namespace {

using sim::RenderCall;
using sim::RenderOp;

std::vector<std::int64_t> uploaded(LoopHarness& h) {
    std::vector<std::int64_t> out;
    for (const RenderCall& c : h.calls_of(RenderOp::Upload)) out.push_back(c.arrival);
    return out;
}

std::vector<std::optional<std::uint32_t>> fields_converted(LoopHarness& h) {
    std::vector<std::optional<std::uint32_t>> out;
    for (const RenderCall& c : h.calls_of(RenderOp::Convert)) out.push_back(c.field);
    return out;
}

std::size_t presents(LoopHarness& h) { return h.calls_of(RenderOp::Present).size(); }

// The number after "übersprungen " in a log line.
int skipped_in(const std::string& line) {
    const std::string key = "übersprungen ";
    const std::size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + key.size()));
}

NativeFormat format_at(std::uint32_t num, std::uint32_t den) {
    NativeFormat f;
    f.subtype = fourcc_subtype(fourcc('N', 'V', '1', '2'));
    f.width = 1920;
    f.height = 1080;
    f.fps_num = num;
    f.fps_den = den;
    return f;
}

TEST(RenderLoopTest, FirstPassCreatesAndPresentsBlack) {
    LoopHarness h;
    const auto first = h.start();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->events, 2u); // no renderer yet: no waitable
    EXPECT_EQ(first->timeout, 100ms);
    const auto next = h.step();
    ASSERT_TRUE(next);
    const std::vector<RenderCall> created = h.calls_of(RenderOp::Create);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].width, 1280u);
    EXPECT_EQ(created[0].height, 720u);
    const std::vector<RenderCall> draws = h.calls_of(RenderOp::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(draws[0].picture_rect.has_value());
    EXPECT_EQ(presents(h), 1u);
    EXPECT_EQ(next->events, 2u); // presented: nothing pending, so no waitable
    EXPECT_TRUE(h.state->tearing_supported());
    EXPECT_EQ(h.wait->thread_name(), "zeichnen");
}

TEST(RenderLoopTest, TwoFramesBeforeAWakeUploadOnlyTheSecond) {
    LoopHarness h;
    h.start();
    h.step(); // renderer made
    h.publish();
    const std::int64_t second = h.publish();
    h.step();
    EXPECT_EQ(uploaded(h), std::vector<std::int64_t>{second});
    // The first frame went back to the pool when it was replaced, the second after its upload.
    EXPECT_EQ(h.capture->pool_size(), 2u);
    h.run_for(1100ms);
    const std::vector<std::string> lines = h.log->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(skipped_in(lines[0]), 0) << lines[0]; // replaced in the slot, never converted
}

TEST(RenderLoopTest, PresentIsGatedByTheWaitableAndOvertakenFramesAreSkipped) {
    sim::RecordingOptions options;
    options.room_after_present = false;
    LoopHarness h(options);
    h.start();
    h.step(); // created; the fresh swap chain has room: black presented
    ASSERT_EQ(presents(h), 1u);

    h.publish();
    auto wait = h.step(); // converted, but no room
    EXPECT_EQ(h.calls_of(RenderOp::Convert).size(), 1u);
    EXPECT_EQ(presents(h), 1u);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->events, 3u); // now the waitable is waited on
    wait = h.step();                // the timeout: still no room
    EXPECT_EQ(presents(h), 1u);

    // A newer frame overtakes the unpresented one.
    const std::int64_t newer = h.publish();
    h.step();
    EXPECT_EQ(presents(h), 1u);

    ASSERT_TRUE(h.graphics->signal_waitable());
    wait = h.step();
    EXPECT_EQ(presents(h), 2u);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->events, 2u);
    for (const RenderCall& p : h.calls_of(RenderOp::Present)) EXPECT_FALSE(p.would_block);
    EXPECT_EQ(uploaded(h).back(), newer);

    // Keep presenting once a second has passed, so that the period is logged.
    h.graphics->change([](sim::RecordingOptions& o) { o.room_after_present = true; });
    h.graphics->signal_waitable();
    h.run_for(1100ms);
    const std::vector<std::string> lines = h.log->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(skipped_in(lines[0]), 1) << lines[0];
}

struct FieldCase {
    const char* name;
    std::optional<NativeFormat> format;
    std::optional<bool> interlaced;
    DeinterlaceChoice choice;
    std::chrono::milliseconds second_after; // the wait before the second field
    std::vector<std::optional<std::uint32_t>> fields;
};

class SecondFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(SecondFieldTest, ConvertedInOrderAndOnTime) {
    const FieldCase& c = GetParam();
    LoopHarness h;
    h.capture->status().lock()->current = c.format;
    RenderChoices choices;
    choices.deinterlace = c.choice;
    h.state->push_render_choices(choices);
    h.start();
    h.step();
    FrameSpec spec{1920, 1080, PixelFormat::Nv12, {}};
    spec.color.interlaced = c.interlaced;
    h.publish(spec);
    const auto wait = h.step();
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->timeout, c.second_after);
    EXPECT_EQ(presents(h), 2u);
    h.step(); // the deadline passes with nothing signalled
    EXPECT_EQ(fields_converted(h), c.fields);
    EXPECT_EQ(presents(h), 3u); // the second field, or the overlay redrawn after the idle timeout
    const std::vector<RenderCall> draws = h.calls_of(RenderOp::Draw);
    EXPECT_TRUE(draws.back().picture_rect.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondFieldTest,
    testing::Values(
        // 0.5 / 29.97 s = 16.68 ms, waited as 17.
        FieldCase{"TopFirst1080i", format_at(30000, 1001), true, DeinterlaceChoice::Auto, 17ms, {0u, 1u}},
        FieldCase{"BottomFirst", format_at(30000, 1001), false, DeinterlaceChoice::Auto, 17ms, {1u, 0u}},
        // 200 frames per second clamps to 120: 4.17 ms.
        FieldCase{"FastFormatClamps", format_at(200, 1), true, DeinterlaceChoice::Auto, 5ms, {0u, 1u}},
        // No denominator: 0, clamped to 10: 50 ms.
        FieldCase{"NoDenominator", format_at(60, 0), true, DeinterlaceChoice::Auto, 50ms, {0u, 1u}},
        // No format in effect: 30 frames per second.
        FieldCase{"NoFormat", std::nullopt, true, DeinterlaceChoice::Auto, 17ms, {0u, 1u}},
        FieldCase{"ForcedTopOnProgressive", format_at(50, 1), std::nullopt, DeinterlaceChoice::Top, 10ms, {0u, 1u}},
        FieldCase{"ForcedBottom", format_at(50, 1), true, DeinterlaceChoice::Bottom, 10ms, {1u, 0u}},
        FieldCase{"OffKeepsFrames", format_at(30000, 1001), true, DeinterlaceChoice::Off, 100ms, {std::nullopt}},
        FieldCase{"Progressive", format_at(60, 1), std::nullopt, DeinterlaceChoice::Auto, 100ms, {std::nullopt}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SecondFieldTest, ANewFrameReplacesThePendingSecondField) {
    LoopHarness h;
    h.capture->status().lock()->current = format_at(30000, 1001);
    h.start();
    h.step();
    FrameSpec spec{1920, 1080, PixelFormat::Nv12, {}};
    spec.color.interlaced = true;
    h.publish(spec);
    h.step();
    h.publish(spec); // before the deadline
    h.step();
    EXPECT_EQ(fields_converted(h), (std::vector<std::optional<std::uint32_t>>{0u, 0u}));
    h.step();
    EXPECT_EQ(fields_converted(h), (std::vector<std::optional<std::uint32_t>>{0u, 0u, 1u}));
}

TEST(SecondFieldDelayTest, HalfAFramePeriodWithinTheClamp) {
    using std::chrono::duration_cast;
    using us = std::chrono::microseconds;
    EXPECT_EQ(duration_cast<us>(second_field_delay(format_at(30000, 1001))).count(), 16683);
    EXPECT_EQ(duration_cast<us>(second_field_delay(format_at(200, 1))).count(), 4166);
    EXPECT_EQ(duration_cast<us>(second_field_delay(format_at(5, 1))).count(), 50000);
    EXPECT_EQ(duration_cast<us>(second_field_delay(format_at(60, 0))).count(), 50000);
    EXPECT_EQ(duration_cast<us>(second_field_delay(std::nullopt)).count(), 16666);
}

TEST(RenderLoopTest, ChangedChoiceReconvertsWithoutANewFrame) {
    LoopHarness h;
    h.start();
    h.step();
    h.publish();
    h.step();
    ASSERT_EQ(h.calls_of(RenderOp::Convert).size(), 1u);
    EXPECT_FALSE(h.calls_of(RenderOp::Convert)[0].params.full_range);

    RenderChoices choices;
    choices.range = RangeChoice::Full;
    h.state->push_render_choices(choices); // signals the wake event
    h.step();
    const std::vector<RenderCall> converts = h.calls_of(RenderOp::Convert);
    ASSERT_EQ(converts.size(), 2u);
    EXPECT_TRUE(converts[1].params.full_range);
    EXPECT_EQ(uploaded(h).size(), 1u);
    EXPECT_EQ(presents(h), 3u);
    EXPECT_NE(h.state->state().lock()->colour_text.find("(eingestellt)"), std::string::npos);

    // Unchanged choices convert nothing more.
    h.run_for(500ms);
    EXPECT_EQ(h.calls_of(RenderOp::Convert).size(), 2u);
}

TEST(ScreenshotTest, WithoutAPictureFailsAtOnce) {
    LoopHarness h;
    h.start();
    h.step();
    h.state->request_screenshot();
    h.step();
    const auto results = h.ui->screenshots();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    EXPECT_EQ(h.calls_of(RenderOp::ReadBack).size(), 0u);
    EXPECT_FALSE(h.state->take_screenshot_request());
}

TEST(ScreenshotTest, WithoutADeviceFailsAtOnce) {
    sim::RecordingOptions options;
    options.create_failures = 100;
    LoopHarness h(options);
    h.start();
    h.state->request_screenshot();
    h.step();
    const auto results = h.ui->screenshots();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
}

TEST(ScreenshotTest, PictureIsHandedToAWorkerOrFailureReported) {
    LoopHarness h;
    h.start();
    h.step();
    h.publish(FrameSpec{720, 576, PixelFormat::Yuy2, {}});
    h.step();
    h.state->request_screenshot();
    h.step();
    h.graphics->change([](sim::RecordingOptions& o) { o.read_back_fails = true; });
    h.state->request_screenshot();
    h.step();
    EXPECT_EQ(h.graphics->live_renderers(), 1u); // a failed read-back keeps the device
    h.stop(); // waits for the worker
    const auto results = h.ui->screenshots();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(std::count(results.begin(), results.end(), true), 1); // the worker's, in either order
    EXPECT_EQ(h.ui->late_screenshots(), 0u);
    const auto encoded = h.shot->encoded();
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded[0].width, 720u);
    EXPECT_EQ(encoded[0].height, 576u);
    EXPECT_EQ(encoded[0].bgr.size(), 720u * 576u * 3u);
    EXPECT_EQ(h.shot->file_names("/users/a/Pictures/Lumastrand").size(), 1u);
}

TEST(ScreenshotTest, WorkersFailureAndAMissingPlatformReachTheWindow) {
    struct Case {
        bool platform;
        std::function<void(sim::SimShotOptions&)> fault;
    };
    const Case cases[] = {
        {false, nullptr},
        {true, [](sim::SimShotOptions& o) { o.pictures.reset(); }},
        {true, [](sim::SimShotOptions& o) { o.encoder_fails = true; }},
    };
    for (const Case& c : cases) {
        LoopHarness h;
        if (!c.platform) h.shot.reset();
        if (c.fault) h.shot->change(c.fault);
        h.start();
        h.step();
        h.publish(FrameSpec{64, 48, PixelFormat::Nv12, {}});
        h.step();
        h.state->request_screenshot();
        h.step();
        h.stop();
        EXPECT_EQ(h.ui->screenshots(), std::vector<bool>{false}) << c.platform;
        EXPECT_EQ(h.ui->late_screenshots(), 0u);
    }
}

TEST(ScreenshotTest, ManyRequestsEachGetAFileAndAResultBeforeTheEnd) {
    LoopHarness h;
    h.start();
    h.step();
    h.publish(FrameSpec{32, 18, PixelFormat::Nv12, {}});
    h.step();
    for (int i = 0; i < 6; ++i) {
        h.state->request_screenshot();
        h.step();
    }
    h.stop();
    EXPECT_EQ(h.ui->screenshots(), std::vector<bool>(6, true));
    EXPECT_EQ(h.ui->late_screenshots(), 0u);
    EXPECT_EQ(h.shot->file_names("/users/a/Pictures/Lumastrand").size(), 6u); // same second: counters 2 to 6
}

TEST(RenderLoopTest, QuitWhileTheDeviceIsLostEndsWithinTheWait) {
    sim::RecordingOptions options;
    options.create_failures = 1000;
    LoopHarness h(options);
    h.start();
    auto wait = h.step(); // creation failed: the retry pause waits on the wake event alone
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->events, 1u);
    EXPECT_EQ(wait->timeout, 500ms);
    const TimePoint quit_at = h.clock->now();
    h.state->quit();
    EXPECT_FALSE(h.step().has_value());
    EXPECT_EQ(h.clock->now(), quit_at); // ended by the wake, not by a timeout
    EXPECT_EQ(h.ui->finished(), 1u);
    EXPECT_EQ(h.wait->requests().size(), 2u);
}

TEST(RenderLoopTest, CreationIsRetriedEvery500MsWithoutSpinning) {
    sim::RecordingOptions options;
    options.create_failures = 1000;
    LoopHarness h(options);
    h.start();
    // Without frames: every 600 ms (the 500 ms pause, then the 100 ms wait).
    h.run_for(3s);
    EXPECT_EQ(h.calls_of(RenderOp::CreateFailed).size(), 5u);
    // Frames keep coming: they end the 100 ms wait early, but not the pause.
    h.graphics->clear_calls();
    const std::size_t waits_before = h.wait->requests().size();
    const TimePoint end = h.clock->now() + 3s;
    while (h.clock->now() < end) {
        h.publish();
        h.step();
    }
    EXPECT_EQ(h.calls_of(RenderOp::CreateFailed).size(), 6u);
    EXPECT_LE(h.wait->requests().size() - waits_before, 12u);
    EXPECT_EQ(h.capture->pool_size(), 1u); // each replaced frame's buffer went back
    h.publish();
    h.graphics->change([](sim::RecordingOptions& o) { o.create_failures = 0; });
    h.run_for(700ms);
    EXPECT_EQ(h.calls_of(RenderOp::Create).size(), 1u);
    EXPECT_EQ(uploaded(h).size(), 1u);
    EXPECT_EQ(h.capture->pool_size(), 2u); // and the shown frame's buffer after its upload
}

TEST(RenderLoopTest, NoDeviceDrawsTheStatusTenTimesASecond) {
    LoopHarness h;
    h.capture->status().lock()->state = CaptureState{CaptureState::Kind::NoDevice, {}};
    h.start();
    h.step(); // created
    h.graphics->clear_calls();
    const std::size_t waits_before = h.wait->requests().size();
    h.run_for(1s);
    const std::size_t waits = h.wait->requests().size() - waits_before;
    EXPECT_GE(waits, 10u);
    EXPECT_LE(waits, 11u);
    const std::vector<RenderCall> draws = h.calls_of(RenderOp::Draw);
    EXPECT_GE(draws.size(), 10u);
    EXPECT_LE(draws.size(), 11u);
    for (const RenderCall& d : draws) {
        ASSERT_EQ(d.lines.size(), 1u);
        EXPECT_TRUE(d.lines[0].large);
        EXPECT_EQ(d.lines[0].placement, Placement::Centre);
        EXPECT_EQ(d.lines[0].text.rfind("Keine Capture-Karte gefunden.", 0), 0u);
        EXPECT_FALSE(d.picture_rect.has_value());
    }
    for (const WaitRequest& w : h.wait->requests()) {
        if (w.events >= 2) {
            EXPECT_EQ(w.timeout, 100ms);
        }
    }
}

TEST(RenderLoopTest, HdrOutputFollowsMonitorAndPicture) {
    sim::RecordingOptions options;
    options.hdr_monitor = true;
    LoopHarness h(options);
    h.start();
    h.step();
    EXPECT_EQ(h.calls_of(RenderOp::SetHdr).size(), 0u); // an HDR monitor alone is not enough

    FrameSpec pq{3840, 2160, PixelFormat::P010, {}};
    pq.color.hdr = Transfer::Pq;
    pq.color.matrix = Matrix::Bt2020;
    h.publish(pq);
    h.step();
    std::vector<RenderCall> switches = h.calls_of(RenderOp::SetHdr);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_TRUE(switches[0].flag);
    EXPECT_EQ(h.calls_of(RenderOp::Draw).back().mode, OutputMode::ScRgb);
    EXPECT_EQ(h.state->state().lock()->colour_text, "Farbe: BT.2020 · begrenzt (16–235) · HDR10 · HDR auf HDR-Monitor");

    h.publish(FrameSpec{1920, 1080, PixelFormat::Nv12, {}});
    h.step();
    switches = h.calls_of(RenderOp::SetHdr);
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_FALSE(switches[1].flag);
    EXPECT_EQ(h.calls_of(RenderOp::Draw).back().mode, OutputMode::Direct);

    // On an SDR monitor PQ is tone-mapped and the swap chain stays 8-bit;
    // the monitor is looked at again after 2 s.
    h.graphics->change([](sim::RecordingOptions& o) { o.hdr_monitor = false; });
    h.run_for(2100ms);
    h.publish(pq);
    h.step();
    EXPECT_EQ(h.calls_of(RenderOp::SetHdr).size(), 2u);
    EXPECT_EQ(h.calls_of(RenderOp::Draw).back().mode, OutputMode::ToneMapped);
}

TEST(RenderLoopTest, MonitorIsCheckedEveryTwoSeconds) {
    LoopHarness h;
    h.start();
    h.run_for(4500ms);
    // At creation, then after more than 2 s twice.
    EXPECT_EQ(h.calls_of(RenderOp::CheckMonitor).size(), 3u);
}

struct LossCase {
    const char* name;
    std::function<void(sim::RecordingOptions&)> fault;
    std::function<void(LoopHarness&)> trigger;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class DeviceLossTest : public testing::TestWithParam<LossCase> {};

TEST_P(DeviceLossTest, DropsRecreatesAndStaysBlackUntilTheNextFrame) {
    sim::RecordingOptions options;
    options.hdr_monitor = true;
    LoopHarness h(options);
    h.capture->status().lock()->signal_state = 0; // the card reports no signal: shown while live
    h.start();
    h.step();
    h.publish();
    h.step();
    ASSERT_TRUE(h.calls_of(RenderOp::Draw).back().picture_rect.has_value());
    EXPECT_EQ(h.calls_of(RenderOp::Draw).back().lines.size(), 1u);

    h.graphics->change(GetParam().fault);
    GetParam().trigger(h);
    h.step();
    EXPECT_EQ(h.calls_of(RenderOp::Release).size(), 1u);
    EXPECT_EQ(h.graphics->live_renderers(), 0u);
    h.graphics->change([](sim::RecordingOptions& o) {
        o.resize_fails = false;
        o.hdr_switch_fails = false;
    });
    h.state->wake();
    h.step();
    EXPECT_EQ(h.calls_of(RenderOp::Create).size(), 2u);
    EXPECT_EQ(h.graphics->live_renderers(), 1u);
    EXPECT_FALSE(h.calls_of(RenderOp::Draw).back().picture_rect.has_value());
    // Frames arrived moments ago, but nothing is drawn with this device yet: not live.
    EXPECT_TRUE(h.calls_of(RenderOp::Draw).back().lines.empty());
    h.run_for(300ms);
    EXPECT_FALSE(h.calls_of(RenderOp::Draw).back().picture_rect.has_value());

    h.publish();
    h.step();
    EXPECT_TRUE(h.calls_of(RenderOp::Draw).back().picture_rect.has_value());
}

// The three ways a device is lost: at present, at resize, at the HDR switch.
const LossCase loss_cases[] = {
    LossCase{"PresentFails", [](sim::RecordingOptions& o) { o.present_failures = 1; },
             [](LoopHarness& h) { h.state->wake(); }},
    LossCase{"ResizeFails", [](sim::RecordingOptions& o) { o.resize_fails = true; },
             [](LoopHarness& h) { h.state->publish_window_size(ClientRect{0, 0, 800, 600}, 96); }},
    LossCase{"HdrSwitchFails", [](sim::RecordingOptions& o) { o.hdr_switch_fails = true; },
             [](LoopHarness& h) {
                 FrameSpec hlg;
                 hlg.color.hdr = Transfer::Hlg;
                 h.publish(hlg);
             }},
};

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceLossTest,
    testing::ValuesIn(loss_cases),
    [](const auto& p) { return std::string(p.param.name); });

// A request made after the picture went with a lost device, while the
// capture still delivers: it waits for the next frame and saves that picture.
class ScreenshotAfterLossTest : public testing::TestWithParam<LossCase> {};

TEST_P(ScreenshotAfterLossTest, WaitsForTheNextFrameAndSavesIt) {
    sim::RecordingOptions options;
    options.hdr_monitor = true;
    LoopHarness h(options);
    h.start();
    h.step();
    h.publish();
    h.step();
    ASSERT_TRUE(h.calls_of(RenderOp::Draw).back().picture_rect.has_value());

    h.graphics->change(GetParam().fault);
    GetParam().trigger(h);
    h.step();
    ASSERT_EQ(h.graphics->live_renderers(), 0u);
    h.graphics->change([](sim::RecordingOptions& o) {
        o.resize_fails = false;
        o.hdr_switch_fails = false;
    });
    h.state->request_screenshot();
    h.step(); // a new device, without a picture yet
    ASSERT_EQ(h.calls_of(RenderOp::Create).size(), 2u);
    EXPECT_TRUE(h.ui->screenshots().empty());
    EXPECT_EQ(h.calls_of(RenderOp::ReadBack).size(), 0u);

    h.publish(FrameSpec{48, 32, PixelFormat::Nv12, {}});
    h.step();
    h.stop(); // waits for the worker
    EXPECT_EQ(h.ui->screenshots(), std::vector<bool>{true});
    const auto encoded = h.shot->encoded();
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded[0].width, 48u); // the new frame's picture
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotAfterLossTest,
    testing::ValuesIn(loss_cases),
    [](const auto& p) { return std::string(p.param.name); });

// The same while no device can be made yet: the frame waits in the slot and is
// converted by the device that the retry makes.
TEST(ScreenshotTest, WhileADeviceIsRemadeTheWaitingFrameIsSaved) {
    LoopHarness h;
    h.start();
    h.step();
    h.publish();
    h.step();
    h.graphics->change([](sim::RecordingOptions& o) {
        o.present_failures = 1;
        o.create_failures = 1;
    });
    h.state->wake();
    h.step(); // lost
    h.publish(FrameSpec{40, 30, PixelFormat::Yuy2, {}});
    h.state->request_screenshot();
    h.step(); // creation fails: the retry pause
    EXPECT_TRUE(h.ui->screenshots().empty());
    h.run_for(700ms); // the pause, then made, the waiting frame converted
    EXPECT_EQ(h.calls_of(RenderOp::Create).size(), 2u);
    h.stop();
    EXPECT_EQ(h.ui->screenshots(), std::vector<bool>{true});
    const auto encoded = h.shot->encoded();
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded[0].width, 40u);
}

// Without frames arriving there is truly no picture: failure at once; with
// frames arriving but none converted, failure after the wait; a request still
// waiting at the end is answered before render_finished.
TEST(ScreenshotTest, WithoutAPictureToComeFailsAtOnceOrAfterTheWait) {
    struct Case {
        const char* name;
        Duration idle_before; // after the loss, before the request
        bool convert_fails;
        bool quit_while_waiting;
        Duration answered_within; // from the request
    };
    const Case cases[] = {
        {"FramesStopped", 600ms, false, false, 0ms},
        {"NoFrameConverts", 0ms, true, false, screenshot_picture_wait + 100ms},
        {"QuitWhileWaiting", 0ms, false, true, 0ms},
    };
    for (const Case& c : cases) {
        LoopHarness h;
        h.start();
        h.step();
        h.publish();
        h.step();
        h.graphics->change([&](sim::RecordingOptions& o) {
            o.present_failures = 1;
            o.convert_fails = c.convert_fails;
        });
        h.state->wake();
        h.step(); // lost
        h.run_for(c.idle_before);
        h.state->request_screenshot();
        const TimePoint asked = h.clock->now();
        if (c.quit_while_waiting) {
            h.step();
            EXPECT_TRUE(h.ui->screenshots().empty()) << c.name;
            h.stop();
        } else {
            while (h.ui->screenshots().empty() && h.clock->now() - asked <= 2s) {
                if (c.convert_fails) {
                    h.publish(); // frames keep coming, but none converts
                    h.clock->advance(20ms);
                }
                h.step();
            }
        }
        EXPECT_EQ(h.ui->screenshots(), std::vector<bool>{false}) << c.name;
        EXPECT_EQ(h.ui->late_screenshots(), 0u) << c.name;
        if (!c.quit_while_waiting) {
            EXPECT_LE(h.clock->now() - asked, c.answered_within) << c.name;
            if (c.answered_within > 0ms) {
                EXPECT_GE(h.clock->now() - asked, screenshot_picture_wait) << c.name;
            }
        }
        EXPECT_EQ(h.calls_of(RenderOp::ReadBack).size(), 0u) << c.name;
    }
}

TEST(RenderLoopTest, FollowsTheClientSizeAndPlacesThePicture) {
    LoopHarness h;
    h.start();
    h.step();
    h.state->publish_window_size(ClientRect{0, 0, 1000, 1000}, 144);
    h.publish(FrameSpec{1920, 1080, PixelFormat::Nv12, {}});
    h.step();
    const std::vector<RenderCall> resizes = h.calls_of(RenderOp::Resize);
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].width, 1000u);
    const RenderCall draw = h.calls_of(RenderOp::Draw).back();
    ASSERT_TRUE(draw.picture_rect.has_value());
    EXPECT_EQ(*draw.picture_rect, (RectF{0, 218, 1000, 563}));
    EXPECT_FLOAT_EQ(draw.scale, 1.5f);
    // A minimised window is 1 × 1, never a failed resize.
    h.state->publish_window_size(ClientRect{0, 0, 0, 0}, 96);
    h.step();
    EXPECT_EQ(h.calls_of(RenderOp::Resize).back().width, 1u);
    EXPECT_EQ(h.calls_of(RenderOp::Resize).back().height, 1u);
}

struct TearingCase {
    bool tearing;
    bool fullscreen;
    bool supported;
    bool flag;
};

class TearingTest : public testing::TestWithParam<TearingCase> {};

TEST_P(TearingTest, OnlyInFullScreenWhenChosenAndSupported) {
    const TearingCase& c = GetParam();
    sim::RecordingOptions options;
    options.tearing_supported = c.supported;
    LoopHarness h(options);
    {
        auto s = h.state->state().lock();
        s->tearing = c.tearing;
        s->fullscreen = c.fullscreen;
    }
    h.start();
    h.step();
    ASSERT_EQ(presents(h), 1u);
    EXPECT_EQ(h.calls_of(RenderOp::Present)[0].flag, c.flag);
    EXPECT_EQ(h.state->tearing_supported(), c.supported);
}

INSTANTIATE_TEST_SUITE_P(Table, TearingTest,
                         testing::Values(TearingCase{true, true, true, true}, TearingCase{true, true, false, false},
                                         TearingCase{true, false, true, false}, TearingCase{false, true, true, false},
                                         TearingCase{false, false, false, false}));

TEST(RenderLoopTest, SignalMessageWhileLiveAndNotAfter) {
    LoopHarness h;
    h.capture->status().lock()->signal_state = 0;
    h.start();
    h.step();
    h.publish();
    h.step();
    RenderCall draw = h.calls_of(RenderOp::Draw).back();
    ASSERT_EQ(draw.lines.size(), 1u);
    EXPECT_EQ(draw.lines[0].placement, Placement::BottomCentre);
    EXPECT_EQ(draw.lines[0].text, "Kein Signal am Eingang – ist der Zuspieler an und das Kabel drin?");
    // Half a second without frames: no longer live.
    h.run_for(600ms);
    draw = h.calls_of(RenderOp::Draw).back();
    EXPECT_TRUE(draw.lines.empty());
    // The raw state is looked at again within 250 ms.
    h.capture->status().lock()->signal_state = 2;
    h.publish();
    h.step();
    h.run_for(300ms);
    h.publish();
    h.step();
    draw = h.calls_of(RenderOp::Draw).back();
    ASSERT_EQ(draw.lines.size(), 1u);
    EXPECT_EQ(draw.lines[0].text, "Signal wird erkannt …");
}

TEST(RenderLoopTest, StatisticsArePublishedAndLogged) {
    LoopHarness h;
    h.start();
    h.step();
    // 30 frames a second for a little over a second.
    for (int i = 0; i < 34; ++i) {
        h.publish();
        h.step();
        h.clock->advance(33ms);
    }
    const std::vector<std::string> lines = h.log->lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Recording GPU | angezeigt ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("| Fenster 1280x720 | HDR-Ausgabe false |"), std::string::npos) << lines[0];
    const float fps = h.state->state().lock()->shown_fps;
    EXPECT_GT(fps, 25.0f);
    EXPECT_LT(fps, 31.0f);
    // Frames stamped at the counter and shown in the same instant: no delay,
    // hence almost 0 ms (the stamp adds a nanosecond per frame).
    EXPECT_LT(h.state->state().lock()->delay_ms, 0.01f);
}

TEST(RenderLoopTest, EndsWithRenderFinishedAfterDroppingTheRenderer) {
    LoopHarness h;
    h.start();
    h.step();
    h.state->quit();
    EXPECT_FALSE(h.step().has_value());
    h.thread->join();
    h.thread.reset();
    EXPECT_EQ(h.ui->finished(), 1u);
    EXPECT_EQ(h.graphics->live_renderers(), 0u);
    const std::vector<RenderCall> calls = h.graphics->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, RenderOp::Release);
}

TEST(RenderLoopTest, QuitBeforeStartNeverCreates) {
    LoopHarness h;
    h.state->quit();
    EXPECT_FALSE(h.start().has_value());
    h.thread->join();
    h.thread.reset();
    EXPECT_EQ(h.ui->finished(), 1u);
    EXPECT_TRUE(h.graphics->calls().empty());
}

} // namespace
} // namespace ls::test

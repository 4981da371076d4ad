// The direct capture thread on the simulated card: its start report, the frames
// it publishes, the status it writes, and how it reacts to refusals, timeouts,
// failures and signal changes.

#include "capture/direct_capture.h"
#include "capture/sim/sim_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;

// The card's path and the system's device link name the same channel in different ways: the letter
// case differs, and so does the last part, from the interface class in braces onwards. The run has
// to match the two on what comes before that, without regard to case.
const std::string card_path =
    "\\\\?\\pci#ven_1cd7&dev_0010&subsys_00011cd7#4&1f2e3d&0&0008#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\ch0";
const std::string device_link =
    "\\\\?\\PCI#VEN_1CD7&DEV_0010&SUBSYS_00011CD7#4&1F2E3D&0&0008#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
constexpr std::uint32_t nv12_code = fourcc('N', 'V', '1', '2');
constexpr std::uint32_t p010_code = fourcc('P', '0', '1', '0');

// Generous guards: the machine may be loaded; nothing here measures speed.
constexpr auto guard = 20s;

// The condition is tested before the clock is read, so it runs at least once, and a condition that
// itself waits, as next_frame does, can overrun limit. limit is the machine's time even when the
// card runs on stepped time.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = guard) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The card writes row y of luma as (n + y) mod 256 in every sample (NV12: the
// byte; P010: the high byte) and neutral chroma; a frame that is short, torn,
// laid out with the wrong stride or not written at all breaks the pattern.
::testing::AssertionResult pattern_intact(const CapturedFrame& frame) {
    const std::size_t b = frame.format == PixelFormat::P010 ? 2 : 1;
    const std::size_t row = frame.width * b;
    // Comes first because the loops below index pixels by width and height and would read past the
    // end of a short buffer.
    if (frame.pixels.size() != frame_size(frame.format, frame.width, frame.height))
        return ::testing::AssertionFailure() << "size " << frame.pixels.size();
    // n is not known here, so it is taken from the first row: its high byte is at offset 1 in P010
    // and 0 in NV12. The cast below wraps: with first = 250, row 10 must hold 260 mod 256 = 4.
    const std::uint8_t first = frame.pixels[b - 1];
    for (std::size_t y = 0; y < frame.height; ++y) {
        const auto expected = static_cast<std::uint8_t>(first + y);
        for (std::size_t x = 0; x < row; x += b) {
            const std::uint8_t high = frame.pixels[y * row + x + b - 1];
            // In P010 the low byte has to be 0, since the pattern lies wholly in the high byte.
            if (high != expected || (b == 2 && frame.pixels[y * row + x] != 0))
                return ::testing::AssertionFailure() << "luma row " << y << " column " << x / b;
        }
    }
    // In both formats chroma follows luma directly. Neutral is 0x80 in NV12 and 0x8000 in P010 for
    // U and V alike, so the loop need not tell them apart.
    const std::size_t chroma_start = row * frame.height;
    for (std::size_t i = chroma_start; i < frame.pixels.size(); i += b) {
        if (frame.pixels[i + b - 1] != 0x80 || (b == 2 && frame.pixels[i] != 0))
            return ::testing::AssertionFailure() << "chroma byte " << i - chroma_start;
    }
    return ::testing::AssertionSuccess();
}

// The card runs in real time, with the direct thread on the program's own
// clocks, unless a test asks for the card's stepped time (then the direct
// thread runs on the card's clock, and nothing depends on the machine's load).
class DirectRoute : public ::testing::Test {
protected:
    explicit DirectRoute(sim::CardTime time = sim::CardTime::Real) : card(time), time_(time) {}

    sim::SimCard card;
    sim::CardTime time_;
    MagewellLibrary library{sim::SimCard::loader()};
    std::shared_ptr<CaptureShared> shared = std::make_shared<CaptureShared>(Event::create());
    std::pair<Sender<CaptureEvent>, Receiver<CaptureEvent>> events = make_channel<CaptureEvent>();
    CaptureDevice device{"00-0 Pro Capture HDMI 4K+", device_link};

    // Puts a channel on the card under card_path, the one that device's link leads to. A test uses
    // the returned index to address the channel later, for instance in set_signal.
    int add_card_channel(sim::CardSignal signal = sim::signal_of(1920, 1080, 60.0),
                         sim::CardFamily family = sim::CardFamily::Pro) {
        return card.add_channel(card_path, family, signal);
    }

    // In real time the defaults of DirectClocks stay. In stepped time clock, counter, frequency
    // and wait are replaced together, so that time limits, arrival stamps and waits lie on one
    // time line; replacing only some would compare the card's time with the machine's. The
    // functions keep a pointer to the fixture, so the run must have ended before the fixture is
    // destroyed.
    DirectClocks clocks() {
        DirectClocks clocks;
        if (time_ == sim::CardTime::Stepped) {
            clocks.monotonic = [this] { return card.now(); };
            clocks.counter = [this] { return card.counter(); };
            clocks.frequency = [] { return sim::SimCard::counter_frequency; };
            clocks.wait = [this](Event& event, std::chrono::milliseconds timeout) { return card.wait(event, timeout); };
        }
        return clocks;
    }

    // The outcome holds a run or, after a failed start, a status. This overload lets a test bring
    // a library of its own.
    DirectStartOutcome start(MagewellLibrary& lib) {
        return start_direct_run(lib, shared, events.first, device, clocks());
    }
    DirectStartOutcome start() { return start(library); }

    // Looks before it waits, because a frame may be there already, and waits in slices of 50 ms,
    // so that a missed wake-up costs little. An empty result means the limit has passed.
    std::optional<CapturedFrame> next_frame(std::chrono::milliseconds limit = guard) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto frame = shared->take()) return frame;
            shared->frame_event().wait(50ms);
        }
        return std::nullopt;
    }

    // With 0ms this only looks whether an event is there already. The tests go by whether event
    // was filled, so the result of receive is not used.
    std::optional<CaptureEvent> next_event(std::chrono::milliseconds limit = guard) {
        std::optional<CaptureEvent> event;
        events.second.receive(event, limit);
        return event;
    }

    CaptureStatus status() { return shared->status().snapshot(); }

    // Valid only once the run is over, since a live run holds the card open. After stop() it can
    // be called at once; after a run that ended by itself, wait for open_handles() to reach 0
    // first.
    void expect_all_released() {
        EXPECT_EQ(card.open_handles(), 0);
        EXPECT_EQ(card.capturing_handles(), 0);
        EXPECT_EQ(card.notify_registrations(), 0);
        EXPECT_EQ(card.overlapping_captures(), 0) << "a buffer the card could still write was handed over again";
    }
};

// The base for tests of timeouts, late writes and measured delays, whose numbers hold only on the
// card's own time.
class SteppedDirectRoute : public DirectRoute {
protected:
    SteppedDirectRoute() : DirectRoute(sim::CardTime::Stepped) {}
};

// ---- start ----

enum class LibraryKind { Complete, Missing, WithoutCaptureGroup };

struct StartCase {
    const char* name;
    std::function<void(sim::SimCard&)> setup;
    DirectStatus expected;
    LibraryKind library = LibraryKind::Complete;
};

class DirectStartReport : public DirectRoute, public ::testing::WithParamInterface<StartCase> {};

// Uses a loader of its own instead of the fixture's library, because the rows vary what the loader
// finds. A failed start hands its reason back in outcome.status and leaves the shared status
// untouched, so passing it on is up to the caller.
TEST_P(DirectStartReport, FailsWithTheRightStatusAndLeavesNothingOpen) {
    const StartCase& c = GetParam();
    c.setup(card);
    auto loader = std::make_shared<sim::SimLibraryLoader>();
    if (c.library == LibraryKind::Complete) loader->add_library(*loader->program_directory() + "LibMWCapture.dll");
    // One function lacking from the library is enough for NoLibrary, the same result as with no
    // library file.
    if (c.library == LibraryKind::WithoutCaptureGroup)
        loader->add_library(*loader->program_directory() + "LibMWCapture.dll", true, {"MWGetVideoFrameInfo"});
    MagewellLibrary lib(loader);

    DirectStartOutcome outcome = start(lib);
    EXPECT_EQ(outcome.run, nullptr);
    ASSERT_TRUE(outcome.status.has_value());
    EXPECT_EQ(*outcome.status, c.expected) << direct_status_name(*outcome.status);
    expect_all_released();
    EXPECT_FALSE(status().direct.has_value()) << "a failed start publishes nothing";
    EXPECT_FALSE(shared->take().has_value());
}

// Several faults share a reason: a channel that does not open or does not give its information
// counts as NotFound, and a failed signal query counts as NoSignal. When the card refuses to
// start, the status is failed(...) with the error number as text, so set_start_error(-12) has to
// come back as "-12".
INSTANTIATE_TEST_SUITE_P(
    Direct, DirectStartReport,
    ::testing::Values(
        StartCase{"eco", [](sim::SimCard& c) { c.add_channel(card_path, sim::CardFamily::Eco); },
                  DirectStatus::no(DirectReason::Eco)},
        StartCase{"other_family", [](sim::SimCard& c) { c.add_channel(card_path, sim::CardFamily::Other); },
                  DirectStatus::no(DirectReason::Other)},
        StartCase{"no_signal", [](sim::SimCard& c) { c.add_channel(card_path, sim::CardFamily::Pro, sim::no_signal()); },
                  DirectStatus::no(DirectReason::NoSignal)},
        StartCase{"odd_size_1920x1081",
                  [](sim::SimCard& c) { c.add_channel(card_path, sim::CardFamily::Pro, sim::signal_of(1920, 1081, 60)); },
                  DirectStatus::no(DirectReason::OddSize)},
        StartCase{"signal_query_fails",
                  [](sim::SimCard& c) {
                      c.add_channel(card_path);
                      c.fail_signal_query(true);
                  },
                  DirectStatus::no(DirectReason::NoSignal)},
        StartCase{"not_on_the_card", [](sim::SimCard& c) { c.add_channel("\\\\?\\pci#ven_1cd7&dev_0010#other#{x}"); },
                  DirectStatus::no(DirectReason::NotFound)},
        StartCase{"channel_does_not_open",
                  [](sim::SimCard& c) {
                      c.add_channel(card_path);
                      c.fail_open(true);
                  },
                  DirectStatus::no(DirectReason::NotFound)},
        StartCase{"channel_info_fails",
                  [](sim::SimCard& c) {
                      c.add_channel(card_path);
                      c.fail_channel_info(true);
                  },
                  DirectStatus::no(DirectReason::NotFound)},
        StartCase{"start_refused",
                  [](sim::SimCard& c) {
                      c.add_channel(card_path);
                      c.set_start_error(-12);
                  },
                  DirectStatus::failed("-12")},
        StartCase{"notify_refused",
                  [](sim::SimCard& c) {
                      c.add_channel(card_path);
                      c.fail_register_notify(true);
                  },
                  DirectStatus::failed("-1")},
        StartCase{"library_missing", [](sim::SimCard& c) { c.add_channel(card_path); },
                  DirectStatus::no(DirectReason::NoLibrary), LibraryKind::Missing},
        StartCase{"capture_group_incomplete", [](sim::SimCard& c) { c.add_channel(card_path); },
                  DirectStatus::no(DirectReason::NoLibrary), LibraryKind::WithoutCaptureGroup}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// ---- frames and status ----

TEST_F(DirectRoute, SdrRunPublishesItsStatusAndDeliversNv12Frames) {
    add_card_channel(sim::signal_of(1920, 1080, 60.0, 3));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    EXPECT_FALSE(outcome.status.has_value());
    EXPECT_EQ(card.start_thread_name(), "aufnahme-direkt");

    // Read straight after start(): format and colour have to be published before start() returns,
    // not with the first frame.
    const CaptureStatus s = status();
    EXPECT_EQ(s.device, device);
    EXPECT_EQ(s.direct, DirectStatus::of(DirectStatus::Kind::Direct));
    const NativeFormat expected_format{fourcc_subtype(nv12_code), 1920, 1080, 60, 1, 0, 0};
    EXPECT_EQ(s.current, expected_format);
    // The signal keeps the rate that follows from the frame duration, 10,000,000 / 166,667, while
    // the format above holds it as the fraction 60/1.
    EXPECT_EQ(s.signal, (Signal{10'000'000.0 / 166'667, 1920, 1080, false}));
    const ColorInfo expected_color{Matrix::Bt709, false, Transfer::Sdr, std::nullopt, {1, 1}};
    EXPECT_EQ(s.current_color, expected_color);
    EXPECT_FALSE(s.converted);
    EXPECT_EQ(s.latency_present, 0u);

    for (int i = 0; i < 3; ++i) {
        std::optional<CapturedFrame> frame = next_frame();
        ASSERT_TRUE(frame.has_value()) << "frame " << i;
        EXPECT_EQ(frame->format, PixelFormat::Nv12);
        EXPECT_EQ(frame->width, 1920u);
        EXPECT_EQ(frame->height, 1080u);
        EXPECT_EQ(frame->color, expected_color);
        EXPECT_GT(frame->arrival, 0);
        EXPECT_TRUE(pattern_intact(*frame));
        // Gives the memory back to the run for later captures. The pixels are moved out, so they
        // must not be read after this.
        shared->return_buffer(std::move(frame->pixels));
    }
    outcome.run->stop();
    expect_all_released();
    EXPECT_FALSE(next_event(0ms).has_value()) << "a stopped run sends no event";
}

// eotf is what the card's info frame holds, packet_fails makes reading it fail, and flagged_valid
// says whether the card marks it as valid. The parameter tests have a type of the same name; the
// unnamed namespace keeps the two apart.
struct FormatCase {
    const char* name;
    sim::CardSignal signal;
    std::optional<std::uint8_t> eotf;
    bool packet_fails;
    PixelFormat format;
    ColorInfo color;
    std::uint32_t fps_num, fps_den;
    bool flagged_valid = true;
};

class DirectFormats : public DirectRoute, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DirectFormats, FramesCarryTheFormatAndColourOfTheSignal) {
    const FormatCase& c = GetParam();
    const int channel = add_card_channel(c.signal);
    card.set_hdr_info_frame(channel, c.eotf, c.flagged_valid);
    card.fail_info_frame_packet(c.packet_fails);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);

    const std::uint32_t code = c.format == PixelFormat::P010 ? p010_code : nv12_code;
    const NativeFormat expected_format{fourcc_subtype(code),
                                       static_cast<std::uint32_t>(c.signal.width),
                                       static_cast<std::uint32_t>(c.signal.height),
                                       c.fps_num,
                                       c.fps_den,
                                       0,
                                       static_cast<std::uint8_t>(c.color.hdr != Transfer::Sdr ? 1 : 0)};
    EXPECT_EQ(status().current, expected_format);
    for (int i = 0; i < 2; ++i) {
        std::optional<CapturedFrame> frame = next_frame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->format, c.format);
        EXPECT_EQ(frame->width, static_cast<std::uint32_t>(c.signal.width));
        EXPECT_EQ(frame->height, static_cast<std::uint32_t>(c.signal.height));
        EXPECT_EQ(frame->color, c.color);
        EXPECT_TRUE(pattern_intact(*frame));
    }
    const std::optional<sim::CaptureCall> call = card.last_capture_call();
    ASSERT_TRUE(call.has_value());
    // Arguments 7 and 25 are the sample format and the colour format. They are checked on the call
    // itself, because the labels on a frame could be right while the card was asked for something
    // else.
    EXPECT_EQ(call->args[7], code);
    EXPECT_EQ(call->args[25], capture_color_format(c.color.matrix));
    outcome.run->stop();
    expect_all_released();
}

sim::CardSignal with_aspect(sim::CardSignal s, std::int32_t ax, std::int32_t ay) {
    s.aspect_x = ax;
    s.aspect_y = ay;
    return s;
}

// HDR needs both a readable packet and the valid flag: with either lacking, an eotf of 2 still
// leads to SDR in NV12. The 720x480 row takes the pixel aspect 32:27 and the rate 60000/1001
// through the whole route. In bt2020_sdr colour format 5 gives Bt2020, but the samples stay 8-bit.
INSTANTIATE_TEST_SUITE_P(
    Direct, DirectFormats,
    ::testing::Values(
        FormatCase{"hdr10", sim::signal_of(1920, 1080, 60.0, 3), 2, false, PixelFormat::P010,
                   {Matrix::Bt2020, false, Transfer::Pq, std::nullopt, {1, 1}}, 60, 1},
        FormatCase{"hlg", sim::signal_of(1280, 720, 50.0, 3), 3, false, PixelFormat::P010,
                   {Matrix::Bt2020, false, Transfer::Hlg, std::nullopt, {1, 1}}, 50, 1},
        FormatCase{"hdr_flagged_but_unreadable", sim::signal_of(1280, 720, 50.0, 3), 2, true, PixelFormat::Nv12,
                   {Matrix::Bt709, false, Transfer::Sdr, std::nullopt, {1, 1}}, 50, 1},
        FormatCase{"stale_hdr_packet_not_flagged_valid", sim::signal_of(1280, 720, 50.0, 3), 2, false,
                   PixelFormat::Nv12, {Matrix::Bt709, false, Transfer::Sdr, std::nullopt, {1, 1}}, 50, 1, false},
        FormatCase{"ntsc_widescreen", with_aspect(sim::signal_of(720, 480, 60000.0 / 1001, 0), 16, 9), std::nullopt,
                   false, PixelFormat::Nv12, {Matrix::Bt601, false, Transfer::Sdr, std::nullopt, {32, 27}}, 60000,
                   1001},
        FormatCase{"bt2020_sdr", sim::signal_of(1280, 720, 50.0, 5), std::nullopt, false, PixelFormat::Nv12,
                   {Matrix::Bt2020, false, Transfer::Sdr, std::nullopt, {1, 1}}, 50, 1}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The fallback changes the samples, not their meaning: frames arrive as NV12 but stay Pq and
// Bt2020, and the status names NV12 with the HDR flag at 1. The refusal does not end the run and
// sends no event.
TEST_F(DirectRoute, RefusedP010FallsBackToNv12ForTheRestOfTheRun) {
    const int channel = add_card_channel(sim::signal_of(1280, 720, 60.0, 4));
    card.set_hdr_info_frame(channel, 2);
    card.refuse_fourcc(p010_code, true);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);

    for (int i = 0; i < 3; ++i) {
        std::optional<CapturedFrame> frame = next_frame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->format, PixelFormat::Nv12);
        EXPECT_EQ(frame->color.hdr, Transfer::Pq);
        EXPECT_EQ(frame->color.matrix, Matrix::Bt2020);
        EXPECT_TRUE(pattern_intact(*frame));
    }
    const CaptureStatus s = status();
    EXPECT_EQ(s.current->subtype, fourcc_subtype(nv12_code));
    EXPECT_EQ(s.current->hdr, 1);
    // Once refused, 10-bit is never asked for again in this run.
    card.refuse_fourcc(p010_code, false);
    ASSERT_TRUE(next_frame().has_value());
    EXPECT_EQ(card.last_capture_call()->args[7], nv12_code);
    EXPECT_FALSE(next_event(0ms).has_value());
    outcome.run->stop();
}

TEST_F(DirectRoute, CaptureCallPassesTheFrameLayoutAndFixedArguments) {
    add_card_channel(sim::signal_of(1280, 720, 60.0, 2));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(next_frame().has_value());
    // Stopped first, so that the last call no longer changes when it is read.
    outcome.run->stop();
    const std::optional<sim::CaptureCall> call = card.last_capture_call();
    ASSERT_TRUE(call.has_value());
    ASSERT_EQ(call->args.size(), 28u);
    EXPECT_NE(call->args[0], 0) << "channel";
    EXPECT_GE(call->args[1], 0) << "frame index";
    EXPECT_NE(call->args[2], 0) << "buffer";
    // The first three arguments depend on the run and are only checked roughly; from index 3 on,
    // the list has to match exactly. It begins with the buffer size 1280 * 720 * 3 / 2 = 1,382,400
    // and the row length 1280. Index 25 is 2 because colour format 2 selects Bt601.
    const std::vector<std::int64_t> rest(call->args.begin() + 3, call->args.end());
    const std::vector<std::int64_t> expected{1280 * 720 * 3 / 2, 1280, 0, 0, nv12_code, 1280, 720, 0, 64, 0, 0, 0,
                                             100, 0, 100, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2};
    EXPECT_EQ(rest, expected);
}

// ---- failures ----

struct FailureCase {
    const char* name;
    std::function<void(sim::SimCard&)> fault;
    std::string text;
    int capture_calls;
};

class DirectFailures : public SteppedDirectRoute, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DirectFailures, ThirtyInARowEndTheRunWithDirectFailed) {
    const FailureCase& c = GetParam();
    add_card_channel(sim::signal_of(640, 480, 60.0));
    c.fault(card);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);

    std::optional<CaptureEvent> event = next_event(60s);
    ASSERT_TRUE(event.has_value());
    ASSERT_TRUE(std::holds_alternative<capture_event::DirectFailed>(*event));
    EXPECT_EQ(std::get<capture_event::DirectFailed>(*event).text, c.text);
    // The run ends by itself and cleans up before anyone stops it.
    EXPECT_TRUE(eventually([&] { return card.open_handles() == 0; }));
    expect_all_released();
    EXPECT_EQ(card.capture_calls(), c.capture_calls);
    EXPECT_FALSE(shared->take().has_value());
    outcome.run->stop();
}

// A count of -1 keeps a fault on without end. Different failures share one count: in
// mixed_failures 15 captures fail with -7 and the following ones time out, and the run ends after
// 15 + 15 = 30 calls. The event carries the text of the last failure, hence "timeout" and not
// "-7". A capture whose status cannot be read also ends up as a timeout.
INSTANTIATE_TEST_SUITE_P(
    Direct, DirectFailures,
    ::testing::Values(
        FailureCase{"completion_timeouts", [](sim::SimCard& c) { c.hang_captures(-1); }, "timeout", 30},
        FailureCase{"status_query_failures", [](sim::SimCard& c) { c.fail_capture_status(-1); }, "timeout", 30},
        FailureCase{"capture_errors", [](sim::SimCard& c) { c.fail_captures(-1, 6); }, "6", 30},
        FailureCase{"mixed_failures",
                    [](sim::SimCard& c) {
                        c.fail_captures(15, -7);
                        c.hang_captures(-1);
                    },
                    "timeout", 30}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(SteppedDirectRoute, FailureCountRestartsAfterEachPublishedFrame) {
    // Runs of failures one short of the limit, with frames in between: without
    // the reset the second run ends the run. On the card's stepped time no
    // good capture can time out next to them, however loaded the machine is.
    constexpr int run = direct_failure_limit - 1;
    // The first 29 failures are set before the start and the other two runs in the loop, 87 in
    // total, far above the limit of 30 if they were simply added up.
    constexpr int runs = 3;
    add_card_channel(sim::signal_of(640, 480, 60.0));
    card.fail_captures(run, 6);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(next_frame().has_value());
    for (int i = 1; i < runs; ++i) {
        card.fail_captures(run, 6);
        // The knob is read under the card's lock, so the first `run` calls from
        // here on fail: once they are made, every frame published before them
        // is gone with the take() below.
        const int from = card.capture_calls();
        // At least, not exactly: the run goes on calling while this thread polls, so the count can
        // pass from + run between two looks.
        ASSERT_TRUE(eventually([&] { return card.capture_calls() >= from + run; }))
            << "run " << i << ": the run stopped calling after " << card.capture_calls() - from << " failures";
        // Drops a frame from before the failures, so that the next one proves the run got past
        // them.
        shared->take();
        ASSERT_TRUE(next_frame().has_value()) << "run " << i << ": no frame after the failures";
    }
    EXPECT_FALSE(next_event(0ms).has_value());
    outcome.run->stop();
}

TEST_F(SteppedDirectRoute, BuffersKeptAsideStayAliveUntilTheCardStopsWritingThem) {
    add_card_channel(sim::signal_of(640, 480, 60.0));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    std::optional<CapturedFrame> frame;
    // Two captures, one after the other, time out, but the card writes them
    // much later, into the buffers the run kept aside (AddressSanitizer
    // watches those writes).
    for (int i = 1; i <= 2; ++i) {
        // 300 ms is longer than the run waits for a capture, so this one is given up and written
        // afterwards. The 150 ms of a later test are still within the wait.
        card.hang_captures(1, 300ms);
        ASSERT_TRUE(eventually([&] { return card.late_writes() == i; })) << "late write " << i;
        shared->take();
        frame = next_frame();
        ASSERT_TRUE(frame.has_value());
        EXPECT_TRUE(pattern_intact(*frame));
    }
    EXPECT_EQ(card.capture_starts(), 1) << "two buffers aside are no reason to restart";
    // A third that never completes: the card's capture is restarted, which
    // cancels it, and only then do the three buffers go.
    card.hang_captures(1);
    // The two late writes are done by now, yet their buffers still count as kept aside, so a
    // single further timeout reaches the limit and brings the restart. Only that third write is
    // still open, which is why exactly one is cancelled.
    ASSERT_TRUE(eventually([&] { return card.capture_starts() == 2; }));
    EXPECT_EQ(card.cancelled_writes(), 1);
    EXPECT_EQ(card.hung_writes(), 0);
    shared->take(); // a frame from before the restart
    frame = next_frame();
    ASSERT_TRUE(frame.has_value()) << "frames follow the restart";
    EXPECT_TRUE(pattern_intact(*frame));
    outcome.run->stop();
    expect_all_released();
    EXPECT_FALSE(next_event(0ms).has_value()) << "three failures are far from the limit";
}

TEST_F(SteppedDirectRoute, ATimedOutBufferStaysWithTheCardAndIsNotHandedOverAgain) {
    add_card_channel(sim::signal_of(640, 480, 60.0));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(next_frame().has_value());
    // One capture never completes: its buffer is the card's until the run ends,
    // so the captures after it must get other memory.
    card.hang_captures(1);
    ASSERT_TRUE(eventually([&] { return card.hung_writes() == 1; }));
    shared->take();
    for (int i = 0; i < 3; ++i) {
        std::optional<CapturedFrame> frame = next_frame();
        ASSERT_TRUE(frame.has_value()) << "frame " << i << " after the timeout";
        EXPECT_TRUE(pattern_intact(*frame));
        // Returned buffers can be used again, and a timed-out one mixed in among them would then
        // be handed to the card a second time.
        shared->return_buffer(std::move(frame->pixels));
    }
    EXPECT_EQ(card.overlapping_captures(), 0);
    EXPECT_EQ(card.hung_writes(), 1) << "the timed-out capture is still the card's";
    outcome.run->stop();
    // At least one: stop() cancels the hanging capture and possibly another that is just under
    // way.
    EXPECT_GE(card.cancelled_writes(), 1);
    expect_all_released();
}

TEST_F(SteppedDirectRoute, SingleTimeoutsBetweenFramesHoldOnlyAFewBuffersAside) {
    add_card_channel(sim::signal_of(640, 480, 60.0));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(next_frame().has_value());
    // Each timeout is followed by good frames, so the failure count never
    // grows; the captures that never complete keep their buffers with the card
    // until its capture is restarted.
    constexpr int timeouts = 10;
    for (int i = 1; i <= timeouts; ++i) {
        card.hang_captures(1);
        // Read after the fault is set: whether or not the card has already taken the fault up, one
        // call more than this means that the hanging capture has been made.
        const int from = card.capture_calls();
        ASSERT_TRUE(eventually([&] { return card.capture_calls() > from; })) << "timeout " << i;
        shared->take(); // a frame from before the timeout
        std::optional<CapturedFrame> frame = next_frame();
        ASSERT_TRUE(frame.has_value()) << "no frame after timeout " << i;
        EXPECT_TRUE(pattern_intact(*frame));
        // With a limit of 3 the count goes 1, 2 and then back to 0 through the restart, so after a
        // good frame it has to be below the limit.
        ASSERT_LT(card.hung_writes(), static_cast<int>(direct_kept_aside_limit)) << "after timeout " << i;
    }
    // In whole numbers 10 / 3 = 3 restarts, and with the first start that makes 4.
    EXPECT_EQ(card.capture_starts(), 1 + timeouts / static_cast<int>(direct_kept_aside_limit));
    EXPECT_FALSE(next_event(0ms).has_value()) << "the run goes on";
    outcome.run->stop();
    expect_all_released();
}

TEST_F(SteppedDirectRoute, ACardThatDoesNotStartAgainEndsTheRunWithDirectFailed) {
    add_card_channel(sim::signal_of(640, 480, 60.0));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(next_frame().has_value());
    // Set after a start that worked, so that it strikes the restart brought about by the hanging
    // captures.
    card.set_start_error(-5);
    card.hang_captures(static_cast<int>(direct_kept_aside_limit));
    std::optional<CaptureEvent> event = next_event();
    ASSERT_TRUE(event.has_value());
    ASSERT_TRUE(std::holds_alternative<capture_event::DirectFailed>(*event));
    // The run ends after three timeouts, well short of the failure limit: a refused restart is
    // final at once, and its error becomes the text.
    EXPECT_EQ(std::get<capture_event::DirectFailed>(*event).text, "-5");
    EXPECT_TRUE(eventually([&] { return card.open_handles() == 0; }));
    expect_all_released();
    outcome.run->stop();
}

TEST_F(SteppedDirectRoute, CaptureCompletingAfter150MillisecondsStillCountsAsAFrame) {
    add_card_channel(sim::signal_of(640, 480, 60.0));
    // One notification, one capture, written whole 150 ms after it was asked
    // for, and no event of the card in between.
    card.set_frame_notifications(false);
    card.hang_captures(1, 150ms);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    card.raise_frame_notification();
    std::optional<CapturedFrame> frame = next_frame();
    ASSERT_TRUE(frame.has_value()) << "the late capture was given up";
    EXPECT_TRUE(pattern_intact(*frame));
    // A single call shows that the run waited for the first capture and did not ask again; the
    // count of late writes shows that the card did write it late.
    EXPECT_EQ(card.capture_calls(), 1);
    EXPECT_EQ(card.late_writes(), 1);
    outcome.run->stop();
    expect_all_released();
}

TEST_F(SteppedDirectRoute, OnlyTheFrameBufferingNotificationStartsACapture) {
    const int channel = add_card_channel(sim::signal_of(1280, 720, 60.0));
    card.set_frame_notifications(false);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    // Notifications of an unchanged signal wake the thread, but no frame is
    // being buffered: nothing is captured. The second read shows the thread
    // has finished with the first notification.
    for (int i = 1; i <= 2; ++i) {
        // Read before the signal is set; taken afterwards, it might already include the read that
        // is waited for.
        const int reads = card.notify_status_reads();
        card.set_signal(channel, sim::signal_of(1280, 720, 60.0));
        ASSERT_TRUE(eventually([&] { return card.notify_status_reads() > reads; })) << "notification " << i;
    }
    const int reads = card.notify_status_reads();
    card.set_signal(channel, sim::signal_of(1280, 720, 60.0));
    ASSERT_TRUE(eventually([&] { return card.notify_status_reads() > reads; }));
    // Counts calls and not only frames, so that a capture started and then thrown away would be
    // noticed too.
    EXPECT_EQ(card.capture_calls(), 0);
    EXPECT_FALSE(shared->take().has_value());
    card.set_frame_notifications(true);
    ASSERT_TRUE(next_frame().has_value()) << "frames follow once the card buffers them";
    outcome.run->stop();
}

// ---- signal changes ----

TEST_F(DirectRoute, SignalChangeRepublishesTheParametersAndFramesFollow) {
    const int channel = add_card_channel(sim::signal_of(1920, 1080, 60.0));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(next_frame().has_value());

    card.set_signal(channel, sim::signal_of(1280, 720, 50.0, 2));
    // Frames of the old size can still be waiting or under way, so they are skipped until one of
    // the new size comes.
    ASSERT_TRUE(eventually([&] {
        auto frame = next_frame(1s);
        return frame && frame->width == 1280 && frame->height == 720 && pattern_intact(*frame);
    }));
    const CaptureStatus s = status();
    const NativeFormat expected_format{fourcc_subtype(nv12_code), 1280, 720, 50, 1, 0, 0};
    EXPECT_EQ(s.current, expected_format);
    EXPECT_EQ(s.signal, (Signal{50.0, 1280, 720, false}));
    // Colour format 2 names Bt601 itself; the height of 720 alone would give Bt709.
    EXPECT_EQ(s.current_color->matrix, Matrix::Bt601);
    EXPECT_FALSE(next_event(0ms).has_value());
    outcome.run->stop();
}

struct LossCase {
    const char* name;
    sim::CardSignal signal;
};

class DirectSignalLoss : public DirectRoute, public ::testing::WithParamInterface<LossCase> {};

// A signal that is lost or no longer usable ends the run with StreamEnded and not with
// DirectFailed. The odd height of 1081, which a start refuses as OddSize, ends a running capture
// in the same way.
TEST_P(DirectSignalLoss, UnusableSignalEndsTheRunWithStreamEnded) {
    const int channel = add_card_channel(sim::signal_of(1920, 1080, 60.0));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(next_frame().has_value());
    card.set_signal(channel, GetParam().signal);
    std::optional<CaptureEvent> event = next_event();
    ASSERT_TRUE(event.has_value());
    EXPECT_TRUE(std::holds_alternative<capture_event::StreamEnded>(*event));
    // The event can arrive before the thread has let go of the card, so the handles are given
    // time.
    EXPECT_TRUE(eventually([&] { return card.open_handles() == 0; }));
    expect_all_released();
    outcome.run->stop();
}

INSTANTIATE_TEST_SUITE_P(Direct, DirectSignalLoss,
                         ::testing::Values(LossCase{"cable_pulled", sim::no_signal()},
                                           LossCase{"odd_size", sim::signal_of(1920, 1081, 60.0)}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// ---- interlace and statistics ----

struct FieldCase {
    const char* name;
    bool top_first;
    bool frame_info_fails;
    // What the frame's color.interlaced has to hold: true for top field first, false for bottom
    // field first. Progressive frames leave it empty.
    bool expected;
};

class DirectFields : public DirectRoute, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(DirectFields, InterlacedFramesCarryTheFieldOrder) {
    sim::CardSignal signal = sim::signal_of(1920, 1080, 30.0);
    signal.interlaced = true;
    const int channel = add_card_channel(signal);
    card.set_top_field_first(channel, GetParam().top_first);
    card.fail_frame_info(GetParam().frame_info_fails);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    // The status says true for the bottom_first row as well; the real field order comes with each
    // frame.
    EXPECT_EQ(status().current_color->interlaced, std::optional<bool>(true));
    EXPECT_EQ(status().signal->interlaced, true);
    std::optional<CapturedFrame> frame = next_frame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->color.interlaced, std::optional<bool>(GetParam().expected));
    outcome.run->stop();
}

// In no_frame_information the card is set to bottom field first and the query fails; the expected
// true shows that top field first is then assumed.
INSTANTIATE_TEST_SUITE_P(Direct, DirectFields,
                         ::testing::Values(FieldCase{"top_first", true, false, true},
                                           FieldCase{"bottom_first", false, false, false},
                                           FieldCase{"no_frame_information", false, true, true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(SteppedDirectRoute, StatisticsReportRateAndTheDelayAfterTheLastLine) {
    add_card_channel(sim::signal_of(1280, 720, 30.0));
    // The card reports the frame complete 20 ms after its last line arrived.
    card.set_completion_delay(20ms);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    // The rate stays at 0 until the first measurement is published, so it serves as the sign that
    // the statistics can be read.
    ASSERT_TRUE(eventually([&] { return status().measured_fps > 0.0; }));
    const CaptureStatus s = status();
    // The first window also holds the wait for the first whole frame.
    EXPECT_NEAR(s.measured_fps, 30.0, 2.0);
    EXPECT_EQ(s.latency_present, 1u);
    // The delay runs from the estimated arrival of the last line to the completion of the frame,
    // so the card's 20 ms come back almost unchanged.
    EXPECT_NEAR(s.latency_ms, 20.0f, 0.5f);
    outcome.run->stop();
}

TEST_F(SteppedDirectRoute, DelaysOfInterlacedSignalsAreNotCounted) {
    sim::CardSignal signal = sim::signal_of(1280, 720, 30.0);
    signal.interlaced = true;
    add_card_channel(signal);
    card.set_completion_delay(20ms);
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(eventually([&] { return status().measured_fps > 0.0; }));
    EXPECT_NEAR(status().measured_fps, 30.0, 2.0);
    // Only the delay is left out for an interlaced signal: the rate above is still measured, and
    // the absent delay shows as a cleared presence value and 0 ms.
    EXPECT_EQ(status().latency_present, 0u);
    EXPECT_EQ(status().latency_ms, 0.0f);
    outcome.run->stop();
}

TEST_F(DirectRoute, StopEndsARunThatWaitsForFrames) {
    add_card_channel(sim::signal_of(1920, 1080, 60.0));
    DirectStartOutcome outcome = start();
    ASSERT_NE(outcome.run, nullptr);
    ASSERT_TRUE(next_frame().has_value());
    // The card no longer says which frame it fills: no frame can be captured,
    // and only the stop flag ends the run.
    card.fail_buffer_info(-1);
    const auto begin = std::chrono::steady_clock::now();
    // stop() has to end a wait that no frame will end, and may return only when the thread has let
    // go of the card, which the last check relies on.
    outcome.run->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, guard) << "never hangs";
    expect_all_released();
}

} // namespace
} // namespace ls

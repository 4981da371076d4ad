/*
 * Exercises the state object that a window side writes and a render loop reads: starting values,
 * published size and DPI, notices, screenshot and quit requests, and the lock order it shares with
 * the sound status. The tests write through the object's methods, then read back either the locked
 * state or its getters, and wait on its wake event to see whether the write signalled. A
 * successful wait uses the signal up, so checks run in a fixed order and one left pending would
 * satisfy a later wait. Times are mostly passed in, which keeps the expected values exact.
 */
#include "render/shared_state.h"

#include "audio/sound_shared.h"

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
// Zero is enough because these checks run on the same thread as the calls before them, so a signal
// would already be pending.
constexpr auto quiet_wait = 0ms;

class SharedStateTest : public testing::Test {
protected:
    // Each call builds a new event and hands its ownership to the state, so no signal carries over
    // from one object to another. The hint deadline is fixed at start_ + 7s, independent of the
    // real clock.
    std::shared_ptr<SharedState> make(const Settings& settings = {}) {
        auto event = Event::create();
        EXPECT_NE(event, nullptr);
        return std::make_shared<SharedState>(settings, start_ + 7s, std::move(event));
    }
    const TimePoint start_ = TimePoint{} + 1h;
};

TEST_F(SharedStateTest, StartsFromTheSettingsWithAutoChoices) {
    Settings settings;
    settings.sharp = true;
    settings.info = true;
    settings.tearing = true;
    // A choice stored for one device must not show up in the starting state, whose aspect is
    // expected to be Auto below.
    settings.devices["dev"].aspect = AspectChoice::Classic;
    auto shared = make(settings);
    {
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
    // Construction itself must leave the event unsignalled.
    EXPECT_FALSE(shared->wake_event().wait(quiet_wait));
}

struct SizeCase {
    ClientRect rect;
    std::uint32_t dpi;
    ClientSize size;
    std::uint32_t stored_dpi;
};

TEST_F(SharedStateTest, PublishedWindowSizeHasFloors) {
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    // Width is right minus left with a floor of 1: 5 - 10 = -5 is stored as 1. The last row spans
    // 2147483647 - (-2147483648) = 4294967295, which overflows a signed 32-bit subtraction but
    // fits the unsigned result. DPI has a floor of 96, so 0 and 72 both become 96 while 97 stays.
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
        // Taking the signal in each round makes the next round prove that its own publish woke the
        // loop.
        EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
    }
    shared->set_dpi(50);
    EXPECT_EQ(shared->dpi(), 96u);
    shared->set_dpi(288);
    EXPECT_EQ(shared->dpi(), 288u);
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
}

TEST_F(SharedStateTest, NewNoticeReplacesTheShownOneAndRestartsItsTime) {
    auto shared = make();
    shared->set_notice("Lautst\u00e4rke 40 %", start_);
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
    shared->set_notice("Ton aus", start_ + 1s);
    EXPECT_TRUE(shared->wake_event().wait(signalled_wait));
    EXPECT_EQ(shared->state().snapshot().notice, (Notice{"Ton aus", start_ + 1s}));

    // This overload takes no time, so the stamp can only be bracketed between two clock readings.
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
    // Must come before the calls that do signal, since a pending signal would make this check
    // fail.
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
    // The signal stays pending if quit comes before the thread first waits. The loop is capped at
    // 1000 waits of 100 ms, so a lost quit fails the test after about 100 s instead of hanging the
    // join.
    std::thread render([shared, &wakes, &saw_quit] {
        // The render loop's shape: wait, reread everything, leave on quit.
        for (int i = 0; i < 1000 && !saw_quit; ++i) {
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

std::atomic<int> broken_rule{0};
void count_broken_rule(const char*) { ++broken_rule; }

// The overlay's nesting is the one the locking rule allows: the state lock,
// then the sound status lock inside it; never the other way round.
TEST_F(SharedStateTest, OverlayNestingIsTheOneAllowedPair) {
    if (!lock_check::enabled) GTEST_SKIP() << "built without the lock check";
    auto shared = make();
    SoundShared sound(1.0f, false);
    // The wrong order on a second pair of records: ThreadSanitizer would
    // rightly call both orders on the same two locks a possible deadlock.
    auto other_shared = make();
    SoundShared other_sound(1.0f, false);
    broken_rule = 0;
    const lock_check::ViolationHook previous = lock_check::set_violation_hook(&count_broken_rule);
    {
        // The guards are released in reverse order at the end of the block, so the second block
        // starts with neither lock held.
        auto state = shared->state().lock();
        auto status = sound.status().lock();
    }
    EXPECT_EQ(broken_rule.load(), 0);
    {
        // The hook only counts and returns, so the wrong order carries on; nobody else holds these
        // locks, so it cannot block.
        auto status = other_sound.status().lock();
        auto state = other_shared->state().lock();
    }
    EXPECT_EQ(broken_rule.load(), 1);
    // The hook outlives this test unless put back. The checks above are EXPECT, not ASSERT, so a
    // failed one still reaches this line.
    lock_check::set_violation_hook(previous);
}

} // namespace
} // namespace ls

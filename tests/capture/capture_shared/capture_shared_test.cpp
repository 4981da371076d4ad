/*
 * Checks how frames pass from a producer to a consumer through a single slot, and how their pixel
 * buffers circulate. A frame enters through publish, which also signals the frame event, and
 * leaves through take; its buffer comes back through return_buffer, or by being replaced, and
 * get_buffer hands it out again. The first tests pin these rules on one thread. Later ones hold or
 * count locks to show that the parts are independent, and the last runs both sides at once.
 */
#include "capture/capture_shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;

// The size is fixed at 4 x 2 in Yuy2, which takes 4 * 2 * 2 = 16 bytes. The last test passes 32,
// so the length need not match the stated size here.
CapturedFrame make_frame(std::vector<std::uint8_t> pixels, std::int64_t arrival) {
    CapturedFrame frame;
    frame.pixels = std::move(pixels);
    frame.arrival = arrival;
    frame.width = 4;
    frame.height = 2;
    frame.format = PixelFormat::Yuy2;
    return frame;
}

class CaptureSharedTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto event = Event::create();
        // A fatal failure in SetUp keeps the test body from running, so no test dereferences an
        // empty shared.
        ASSERT_NE(event, nullptr);
        shared = std::make_unique<CaptureShared>(std::move(event));
    }
    std::unique_ptr<CaptureShared> shared;
};

TEST_F(CaptureSharedTest, NewestFrameWinsAndTheReplacedBufferIsRecycled) {
    std::vector<std::uint8_t> first(16, 1);
    // Moving a vector keeps its heap block, so this address still identifies the buffer after
    // publish. A copy on the way would change it and fail the comparison below.
    const std::uint8_t* first_data = first.data();
    shared->publish(make_frame(std::move(first), 100));
    shared->publish(make_frame(std::vector<std::uint8_t>(16, 2), 200));

    std::optional<CapturedFrame> taken = shared->take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->arrival, 200);
    EXPECT_EQ(taken->pixels, std::vector<std::uint8_t>(16, 2));
    EXPECT_EQ(shared->newest_arrival(), 200);

    // The first frame was never taken: its buffer itself went to the pool.
    EXPECT_EQ(shared->pool_size(), 1u);
    EXPECT_EQ(shared->get_buffer().data(), first_data);
    EXPECT_FALSE(shared->take().has_value());
}

TEST_F(CaptureSharedTest, TakeLeavesTheSlotEmpty) {
    EXPECT_FALSE(shared->take().has_value());
    shared->publish(make_frame(std::vector<std::uint8_t>(16, 3), 7));
    EXPECT_TRUE(shared->take().has_value());
    EXPECT_FALSE(shared->take().has_value());
    EXPECT_EQ(shared->pool_size(), 0u);
}

TEST_F(CaptureSharedTest, PoolKeepsAtMostThreeAndHandsOutTheNewestFirst) {
    EXPECT_TRUE(shared->get_buffer().empty());
    std::vector<const std::uint8_t*> kept;
    for (int i = 0; i < 5; ++i) {
        std::vector<std::uint8_t> buffer(64 + static_cast<std::size_t>(i));
        // Only the first three addresses are noted, because the buffers of rounds 3 and 4 find the
        // pool full.
        if (i < 3) kept.push_back(buffer.data());
        shared->return_buffer(std::move(buffer));
        EXPECT_LE(shared->pool_size(), CaptureShared::pool_limit);
    }
    EXPECT_EQ(shared->pool_size(), 3u);
    // The fourth and fifth were released; the others come back last-in first-out.
    for (int i = 2; i >= 0; --i) {
        std::vector<std::uint8_t> buffer = shared->get_buffer();
        EXPECT_EQ(buffer.data(), kept[static_cast<std::size_t>(i)]);
        EXPECT_GE(buffer.capacity(), 64u);
    }
    EXPECT_EQ(shared->pool_size(), 0u);
    // An empty pool is no error: the caller gets a vector without memory and has to size it
    // itself.
    EXPECT_EQ(shared->get_buffer().capacity(), 0u);
}

TEST_F(CaptureSharedTest, PublishSignalsTheFrameEventOnce) {
    EXPECT_FALSE(shared->frame_event().wait(0ms));
    shared->publish(make_frame(std::vector<std::uint8_t>(16), 42));
    // The event is already set when this wait begins, so the five seconds are used up only on
    // failure.
    EXPECT_TRUE(shared->frame_event().wait(5s));
    EXPECT_FALSE(shared->frame_event().wait(0ms)); // auto-reset
    EXPECT_EQ(shared->newest_arrival(), 42);
}

// Runs work on another thread while the test holds some lock. Declare it
// before the lock: the lock is released first, then the worker is joined, so a
// worker that does need the lock fails the test instead of hanging it.
class Probe {
public:
    explicit Probe(std::function<void()> work) : worker_([this, work] {
        work();
        done_ = true;
    }) {}
    ~Probe() { worker_.join(); }
    bool finished() {
        // Gives up after ten seconds instead of joining, since a join would block for good while
        // the test holds a lock the worker needs.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return done_;
    }

private:
    // Must stay above worker_: members are initialised in this order, and the thread may set the
    // flag as soon as it starts.
    std::atomic<bool> done_{false};
    std::thread worker_;
};

TEST_F(CaptureSharedTest, FrameTrafficNeedsNeitherStatusNorFixedFormats) {
    auto traffic = [this] {
        shared->return_buffer(std::vector<std::uint8_t>(8));
        shared->publish(make_frame(shared->get_buffer(), 5));
        (void)shared->take();
        (void)shared->newest_arrival();
    };
    {
        // Empty at first, so that the worker starts only once the lock is held, yet is destroyed
        // after the lock.
        std::optional<Probe> probe;
        auto status = shared->status().lock();
        status->measured_fps = 60.0;
        probe.emplace(traffic);
        EXPECT_TRUE(probe->finished());
    }
    {
        std::optional<Probe> probe;
        std::optional<Probe> status_probe;
        auto fixed = shared->fixed_formats().lock();
        probe.emplace(traffic);
        EXPECT_TRUE(probe->finished());
        // The status block is a part of its own too.
        status_probe.emplace([this] { shared->status().lock()->measured_fps = 30.0; });
        EXPECT_TRUE(status_probe->finished());
    }
    // Both probes are joined by now, so the 30.0 of the second has replaced the 60.0 written under
    // the first lock.
    EXPECT_EQ(shared->status().snapshot().measured_fps, 30.0);
}

// Lives outside the test because the hook receives only a text and has no other way to reach a
// counter.
std::atomic<int> nested_locks{0};
void count_nesting(const char*) { ++nested_locks; }

// Every part is locked on its own: publishing, taking and recycling never take
// one lock inside another (the slot is released before the pool is touched).
TEST_F(CaptureSharedTest, FrameTrafficTakesOneLockAtATime) {
    // Without the check the hook is not called, and a count of zero would prove nothing.
    if (!lock_check::enabled) GTEST_SKIP() << "built without the lock check";
    nested_locks = 0;
    const lock_check::ViolationHook previous = lock_check::set_violation_hook(&count_nesting);
    shared->publish(make_frame(std::vector<std::uint8_t>(16, 1), 1));
    shared->publish(make_frame(std::vector<std::uint8_t>(16, 2), 2)); // replaces the first
    std::optional<CapturedFrame> taken = shared->take();
    shared->return_buffer(std::move(taken->pixels));
    shared->publish(make_frame(shared->get_buffer(), 3));
    (void)shared->newest_arrival();
    lock_check::set_violation_hook(previous);
    EXPECT_EQ(nested_locks.load(), 0);
    EXPECT_EQ(lock_check::held_by_this_thread(), 0);
}

TEST_F(CaptureSharedTest, StatusBlockStartsEmpty) {
    const CaptureStatus status = shared->status().snapshot();
    EXPECT_EQ(status.state.kind, CaptureState::Kind::Starting);
    EXPECT_FALSE(status.direct.has_value());
    EXPECT_FALSE(status.signal.has_value());
    // 255 stands for an unknown signal, which differs from 0, the state of a card that has lost
    // its input.
    EXPECT_EQ(status.signal_state, 255);
    EXPECT_FALSE(status.current_color.has_value());
    EXPECT_EQ(shared->newest_arrival(), 0);
}

TEST_F(CaptureSharedTest, ProducerAndConsumerNeverSeeOldFramesOrAGrowingPool) {
    constexpr int frames = 2000;
    std::atomic<bool> pool_ok{true};
    std::thread producer([&] {
        for (int i = 1; i <= frames; ++i) {
            std::vector<std::uint8_t> buffer = shared->get_buffer();
            // Each byte carries the low eight bits of the frame number, so frame 300 is filled
            // with 44. This overwrites whatever a recycled buffer held.
            buffer.assign(32, static_cast<std::uint8_t>(i));
            shared->publish(make_frame(std::move(buffer), i));
            if (shared->pool_size() > CaptureShared::pool_limit) pool_ok = false;
        }
    });
    std::int64_t last = 0;
    bool ordered = true;
    bool intact = true;
    // The last frame stays in the slot until taken, so this ends.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (last < frames && std::chrono::steady_clock::now() < deadline) {
        // The result is ignored: one signal may cover several frames, and take alone decides
        // whether there is one.
        shared->frame_event().wait(20ms);
        if (std::optional<CapturedFrame> frame = shared->take()) {
            // Gaps are allowed, since unread frames get replaced; a repeated or older frame is
            // not.
            ordered = ordered && frame->arrival > last;
            // Ties the pixels to the arrival of the same frame, so a buffer reused too early would
            // show up.
            intact = intact &&
                     frame->pixels == std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(frame->arrival));
            last = frame->arrival;
            shared->return_buffer(std::move(frame->pixels));
        }
    }
    // After the join pool_ok is final, and the thread no longer uses the locals it captured by
    // reference.
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(intact);
    EXPECT_TRUE(pool_ok);
    EXPECT_EQ(last, frames); // the newest frame is never lost
}

} // namespace
} // namespace ls

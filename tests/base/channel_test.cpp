/*
 * Checks the channel that carries messages between threads: order, timeouts, closing and the
 * lifetime of what is queued. Senders can be copied and moved, and the channel stays open as long
 * as one is left. A receive gives Message while anything is queued, Timeout if nothing comes while
 * a sender remains, and Closed once the queue is empty and the senders are gone. A negative
 * timeout, or one too long for a deadline, waits for a message or for the close.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace ls {
namespace {

using namespace std::chrono_literals;

// Turns a hang into a failed check.
constexpr auto never_hangs = std::chrono::milliseconds(20'000);

TEST(Channel, DeliversInSendingOrder) {
    auto [sender, receiver] = make_channel<int>();
    for (int i = 1; i <= 5; ++i) sender.send(i);
    std::optional<int> message;
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(receiver.receive(message, 0ms), ReceiveStatus::Message);
        EXPECT_EQ(message, i);
    }
    EXPECT_EQ(receiver.receive(message, 0ms), ReceiveStatus::Timeout);
    EXPECT_FALSE(message.has_value());
}

TEST(Channel, ReceiveTimesOutOnAnEmptyOpenChannel) {
    auto [sender, receiver] = make_channel<int>();
    // Starts non-empty to show that a timeout clears the message instead of leaving the old value
    // in it.
    std::optional<int> message = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver.receive(message, 50ms), ReceiveStatus::Timeout);
    // Allows 5 ms of slack, as a timed wait may end slightly early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
    EXPECT_FALSE(message.has_value());
    EXPECT_FALSE(receiver.try_receive().has_value());
}

TEST(Channel, ManyProducersLoseNothingAndKeepEachOnesOrder) {
    constexpr int producers = 4;
    constexpr int per_producer = 2000;
    struct Message {
        int producer;
        int sequence;
    };
    auto [sender, receiver] = make_channel<Message>();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // Each producer owns a copy of the sender, which goes away with its thread; the last one
        // to go closes the channel.
        threads.emplace_back([copy = sender, p] {
            for (int i = 0; i < per_producer; ++i) copy.send({p, i});
        });
    }
    sender.reset(); // from here on, the producers' copies keep the channel open

    // The sequence number expected next from each producer. Messages of different producers may
    // interleave freely, but 0, 1, 2 from one of them must arrive in that order.
    std::vector<int> next(producers, 0);
    std::optional<Message> message;
    int received = 0;
    ReceiveStatus status;
    // Ends with Closed once the queue is drained and the producers are done, or with Timeout if
    // something is stuck. The status check below tells the two apart.
    while ((status = receiver.receive(message, never_hangs)) == ReceiveStatus::Message) {
        ASSERT_EQ(message->sequence, next[static_cast<std::size_t>(message->producer)]);
        ++next[static_cast<std::size_t>(message->producer)];
        ++received;
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(status, ReceiveStatus::Closed);
    EXPECT_EQ(received, producers * per_producer);
}

TEST(Channel, ClosedOnlyAfterEverySenderIsGoneAndTheQueueIsDrained) {
    auto [sender, receiver] = make_channel<int>();
    Sender<int> copy = sender;
    Sender<int> assigned;
    // Copy assignment must count like copy construction: three senders are alive now.
    assigned = copy;
    sender.send(1);
    copy.send(2);
    sender.reset();
    copy.reset();
    std::optional<int> message;
    for (int expected : {1, 2}) {
        ASSERT_EQ(receiver.receive(message, 0ms), ReceiveStatus::Message);
        EXPECT_EQ(message, expected);
    }
    EXPECT_EQ(receiver.receive(message, 0ms), ReceiveStatus::Timeout) << "one sender is left";
    assigned.send(3);
    assigned.send(4);
    assigned = Sender<int>(); // releases the last sender by assignment
    for (int expected : {3, 4}) {
        ASSERT_EQ(receiver.receive(message, 0ms), ReceiveStatus::Message) << "queued messages outlive the senders";
        EXPECT_EQ(message, expected);
    }
    EXPECT_EQ(receiver.receive(message, 0ms), ReceiveStatus::Closed);
    EXPECT_EQ(receiver.receive(message, -1ms), ReceiveStatus::Closed) << "closed never blocks";
}

TEST(Channel, MovedSenderStillCountsOnce) {
    auto [sender, receiver] = make_channel<int>();
    Sender<int> moved = std::move(sender);
    // Moving must leave the old sender empty. If it still counted, resetting the new one would not
    // close the channel, and the last receive would time out.
    EXPECT_FALSE(sender);
    sender.send(1); // an empty sender drops silently
    std::optional<int> message;
    EXPECT_EQ(receiver.receive(message, 0ms), ReceiveStatus::Timeout);
    moved.reset();
    EXPECT_EQ(receiver.receive(message, 0ms), ReceiveStatus::Closed);
}

// A blocked receiver is woken when the last sender goes away, whatever the timeout.
class ReceiverWakesOnClose : public testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(ReceiverWakesOnClose, LastSenderLeavingOnAnotherThread) {
    auto [sender, receiver] = make_channel<int>();
    // Takes over the only sender, so its reset closes the channel. The lambda is mutable because
    // reset changes the captured sender.
    std::thread leaver([s = std::move(sender)]() mutable {
        std::this_thread::sleep_for(30ms);
        s.reset();
    });
    std::optional<int> message;
    EXPECT_EQ(receiver.receive(message, GetParam()), ReceiveStatus::Closed);
    leaver.join();
}

TEST_P(ReceiverWakesOnClose, MessageFromAnotherThread) {
    auto [sender, receiver] = make_channel<int>();
    // Captures a copy. The test's own sender stays alive, so the channel is still open after the
    // producer ends.
    std::thread producer([s = sender] {
        std::this_thread::sleep_for(30ms);
        s.send(42);
    });
    std::optional<int> message;
    EXPECT_EQ(receiver.receive(message, GetParam()), ReceiveStatus::Message);
    EXPECT_EQ(message, 42);
    producer.join();
}

// A long finite limit, a negative one and the largest value there is. Adding the last to the
// current time would overflow, so it cannot be turned into a deadline.
INSTANTIATE_TEST_SUITE_P(Channel, ReceiverWakesOnClose,
                         testing::Values(never_hangs, std::chrono::milliseconds(-1),
                                         std::chrono::milliseconds::max()));

TEST(Channel, SendAfterReceiverIsGoneIsDropped) {
    auto payload = std::make_shared<int>(5);
    // Declared outside the block so that it outlives the receiver and can send once more
    // afterwards.
    Sender<std::shared_ptr<int>> sender;
    {
        auto [s, receiver] = make_channel<std::shared_ptr<int>>();
        sender = s;
        sender.send(payload); // pending when the receiver goes: released with it
        // One reference is payload itself, the other is the copy waiting in the queue.
        EXPECT_EQ(payload.use_count(), 2);
    }
    EXPECT_EQ(payload.use_count(), 1);
    sender.send(payload);
    EXPECT_EQ(payload.use_count(), 1) << "nothing may keep a message nobody can receive";
}

// A command may carry a sender of the channel it travels on (a reply path).
struct Command {
    std::shared_ptr<Sender<Command>> reply;
};

TEST(Channel, DroppingAMessageThatOwnsASenderOfTheSameChannelDoesNotDeadlock) {
    // Runs on its own thread so that a deadlock fails the test instead of hanging it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done] {
        auto [sender, receiver] = make_channel<Command>();
        sender.send(Command{std::make_shared<Sender<Command>>(sender)});
        // Leaves the last sender inside the queued message. Destroying the receiver drops that
        // message, whose sender then has to let go of the same channel; doing this while holding
        // the channel's lock would block forever.
        sender.reset();
        { auto gone = std::move(receiver); }
        *done = true;
    }).detach();
    const auto deadline = std::chrono::steady_clock::now() + never_hangs;
    while (!*done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(*done) << "closing the receiver deadlocked";
}

TEST(Channel, DefaultReceiverIsClosed) {
    Receiver<int> receiver;
    std::optional<int> message;
    // A timeout of -1 ms would never end the wait, so a receiver without a channel has to answer
    // at once.
    EXPECT_EQ(receiver.receive(message, -1ms), ReceiveStatus::Closed);
}

} // namespace
} // namespace ls

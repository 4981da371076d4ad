/*
 * Covers the life of a named thread: starting it, seeing its name from inside, moving it, and
 * waiting for it to end. start_thread returns a value holding either a Thread or an error code, so
 * the tests look at the optional before using it. The bodies write to locals captured by
 * reference, which works because the thread is waited for, by join(), by the destructor or by move
 * assignment, before those locals are read or go away.
 */
#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace ls {
namespace {

using namespace std::chrono_literals;

struct NameCase {
    std::string name;
    std::string seen_on_linux; // Linux keeps 15 bytes, never half a character
    std::string seen_on_windows;
};

class ThreadName : public testing::TestWithParam<NameCase> {};

TEST_P(ThreadName, IsVisibleInsideTheThread) {
    const auto& param = GetParam();
    // This text survives only if the body never wrote to it, which makes such a failure easy to
    // tell from a wrong name.
    std::string seen = "(body did not run)";
    auto start = start_thread(param.name, [&] { seen = current_thread_name(); });
    ASSERT_TRUE(start.thread.has_value()) << "error " << start.error;
    // seen is an ordinary string written by the other thread, so it may be read only after the
    // join.
    start.thread->join();
#ifdef _WIN32
    EXPECT_EQ(seen, param.seen_on_windows);
#else
    EXPECT_EQ(seen, param.seen_on_linux);
#endif
}

// "aufnahme-direkt" is exactly 15 bytes and fits whole on Linux; "bildschirmfoto-lang" has 19 and
// loses its last four.
INSTANTIATE_TEST_SUITE_P(
    Thread, ThreadName,
    testing::Values(NameCase{"aufnahme", "aufnahme", "aufnahme"},
                    NameCase{"aufnahme-direkt", "aufnahme-direkt", "aufnahme-direkt"},
                    NameCase{"ton", "ton", "ton"}, NameCase{"zeichnen", "zeichnen", "zeichnen"},
                    NameCase{"bildschirmfoto-lang", "bildschirmfoto-", "bildschirmfoto-lang"},
                    // 14 bytes of "ä" fit; the 15th byte would split the eighth one.
                    NameCase{"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
                             "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
                             "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"}));

TEST(Thread, DestructorWaitsForTheBody) {
    std::atomic<bool> finished{false};
    {
        // Nothing joins this thread by hand; leaving the block destroys it. The 50 ms sleep makes
        // it likely that a destructor which does not wait is caught with finished still false.
        auto start = start_thread("warten", [&] {
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        ASSERT_TRUE(start.thread.has_value());
    }
    EXPECT_TRUE(finished);
}

TEST(Thread, MoveAssignmentWaitsForTheReplacedThread) {
    std::atomic<bool> first_finished{false};
    auto first = start_thread("erster", [&] {
        std::this_thread::sleep_for(50ms);
        first_finished = true;
    });
    auto second = start_thread("zweiter", [] {});
    // Both optionals are dereferenced below, so both starts must have worked.
    ASSERT_TRUE(first.thread && second.thread);
    *first.thread = std::move(*second.thread);
    EXPECT_TRUE(first_finished);
    // The optional still holds a Thread after the move, but an empty one with nothing to join.
    EXPECT_FALSE(second.thread->joinable());
    EXPECT_TRUE(first.thread->joinable());
    first.thread->join();
    EXPECT_FALSE(first.thread->joinable());
}

// A stack no system can give: the start fails as a value, with the system's
// own error code, and the body never runs.
TEST(Thread, AStartTheSystemRefusesIsAValue) {
    bool ran = false;
    auto start = start_thread("riesig", [&] { ran = true; }, std::size_t{1} << 62);
    EXPECT_FALSE(start.thread.has_value());
    EXPECT_NE(start.error, 0u);
    // Reading ran without a join is fine here, as no thread was started that could write it.
    EXPECT_FALSE(ran);
}

TEST(Thread, AChosenStackSizeStillRunsTheNamedBody) {
    std::string seen;
    // The third argument is the stack size in bytes, here 262144.
    auto start = start_thread("klein", [&] { seen = current_thread_name(); }, 256 * 1024);
    ASSERT_TRUE(start.thread.has_value()) << "error " << start.error;
    start.thread->join();
    EXPECT_EQ(seen, "klein");
}

TEST(Thread, MovedThreadIsJoinedByItsNewOwner) {
    std::atomic<bool> finished{false};
    // Declared outside the block so that it outlives both earlier owners. The thread passes from
    // start.thread to moved to kept, and the first two are destroyed empty while the body may
    // still be asleep.
    Thread kept;
    {
        auto start = start_thread("umzug", [&] {
            std::this_thread::sleep_for(50ms);
            finished = true;
        });
        ASSERT_TRUE(start.thread.has_value());
        Thread moved(std::move(*start.thread));
        EXPECT_FALSE(start.thread->joinable());
        kept = std::move(moved);
    }
    EXPECT_TRUE(kept.joinable());
    kept.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(kept.joinable());
}

// Calling an empty std::function throws, and an exception that leaves a thread ends the whole
// program. The start must therefore succeed and the thread finish without that happening.
TEST(Thread, EmptyBodyEndsQuietly) {
    auto start = start_thread("leer", std::function<void()>());
    ASSERT_TRUE(start.thread.has_value());
    start.thread->join();
    EXPECT_FALSE(start.thread->joinable());
}

} // namespace
} // namespace ls

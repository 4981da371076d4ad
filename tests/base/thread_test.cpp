#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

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
    std::string seen = "(body did not run)";
    auto start = start_thread(param.name, [&] { seen = current_thread_name(); });
    ASSERT_TRUE(start.thread.has_value()) << "error " << start.error;
    start.thread->join();
#ifdef _WIN32
    EXPECT_EQ(seen, param.seen_on_windows);
#else
    EXPECT_EQ(seen, param.seen_on_linux);
#endif
}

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
    ASSERT_TRUE(first.thread && second.thread);
    *first.thread = std::move(*second.thread);
    EXPECT_TRUE(first_finished);
    EXPECT_FALSE(second.thread->joinable());
    EXPECT_TRUE(first.thread->joinable());
    first.thread->join();
    EXPECT_FALSE(first.thread->joinable());
}

TEST(Thread, EmptyBodyEndsQuietly) {
    auto start = start_thread("leer", std::function<void()>());
    ASSERT_TRUE(start.thread.has_value());
    start.thread->join();
    EXPECT_FALSE(start.thread->joinable());
}

} // namespace
} // namespace ls

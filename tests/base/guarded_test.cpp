/*
 * Exercises the Guarded wrapper from several sides: the data it protects, the in-place
 * construction of its value, and the rule on which locks a thread may nest. The first tests reach
 * the value through lock(), whose result keeps the lock while it lives, and through snapshot(),
 * which yields a value to compare. The nesting tests swap in a hook that counts broken rules in
 * the shared counter violations, so a test must install CountViolations before it takes a lock it
 * wants judged. The last test leaves the default hook in place and expects the process to die.
 */
#include "base/guarded.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ls {
namespace {

// Both fields start equal and are raised together, so a snapshot in which they differ shows a
// half-done update.
struct Counters {
    long first = 0;
    long second = 0;
};

// Updates of two fields under one lock are never seen half done, and none is lost.
TEST(Guarded, UpdatesUnderTheLockAreAtomicAsAWhole) {
    Guarded<Counters> guarded;
    constexpr int threads = 4;
    constexpr int rounds = 20000;
    std::vector<std::thread> workers;
    // A plain bool is enough, because the main thread alone writes and reads it.
    bool torn = false;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&guarded] {
            for (int i = 0; i < rounds; ++i) {
                // The access object lives to the end of the loop body, so both increments share
                // one critical section. Calling lock() once per field would let a snapshot fall
                // between them.
                auto access = guarded.lock();
                ++access->first;
                ++(*access).second;
            }
        });
    }
    for (int i = 0; i < rounds; ++i) {
        const Counters seen = guarded.snapshot();
        if (seen.first != seen.second) torn = true;
    }
    for (auto& worker : workers) worker.join();
    EXPECT_FALSE(torn);
    const Counters total = guarded.snapshot();
    // 4 threads of 20000 rounds give 80000 in each field; a smaller number means an increment was
    // lost.
    EXPECT_EQ(total.first, long{threads} * rounds);
    EXPECT_EQ(total.second, long{threads} * rounds);
}

TEST(Guarded, ConstructsTheValueInPlace) {
    // The arguments after std::in_place go to the string's constructor: a count of 3 and 'x' make
    // "xxx".
    Guarded<std::string> guarded(std::in_place, std::size_t{3}, 'x');
    EXPECT_EQ(guarded.snapshot(), "xxx");
    *guarded.lock() += "y";
    EXPECT_EQ(guarded.snapshot(), "xxxy");
}

// ---- the locking rule ----

std::atomic<int> violations{0};
void count_violation(const char*) { ++violations; }

// Counts reports instead of aborting while a test looks at them.
class CountViolations {
public:
    // The hook returned by the call is kept for the destructor to put back. Zeroing the counter
    // keeps reports of an earlier test out of this one.
    CountViolations() : previous_(lock_check::set_violation_hook(&count_violation)) { violations = 0; }
    ~CountViolations() { lock_check::set_violation_hook(previous_); }
    // A copy would put the previous hook back a second time, possibly while counting is still
    // wanted.
    CountViolations(const CountViolations&) = delete;
    CountViolations& operator=(const CountViolations&) = delete;

private:
    lock_check::ViolationHook previous_;
};

// Takes a lock of the first kind, then one of the second inside it.
template <LockNesting first, LockNesting second>
void hold_both() {
    // Locals die in reverse order, so both accesses are gone before the Guarded objects they refer
    // to.
    Guarded<int, first> a;
    Guarded<int, second> b;
    auto held_a = a.lock();
    EXPECT_EQ(lock_check::held_by_this_thread(), 1);
    auto held_b = b.lock();
    // This holds for forbidden pairs too: once the counting hook returns, the second lock is taken
    // all the same.
    EXPECT_EQ(lock_check::held_by_this_thread(), 2);
}

// The lock kinds are template arguments, so a case carries a pointer to a ready instantiation of
// hold_both instead of the kinds themselves.
struct NestingCase {
    const char* name;
    void (*hold)();
    bool allowed;
};

class LockRule : public ::testing::TestWithParam<NestingCase> {};

TEST_P(LockRule, OnlyTheOuterLockMayHaveTheInnerOneTakenInsideIt) {
    if (!lock_check::enabled) GTEST_SKIP() << "built without the lock check";
    CountViolations counting;
    GetParam().hold();
    EXPECT_EQ(violations.load(), GetParam().allowed ? 0 : 1);
    EXPECT_EQ(lock_check::held_by_this_thread(), 0);
}

using N = LockNesting;
// Names read inner lock first, template arguments outer lock first: "InnerInAlone" is
// hold_both<Alone, Inner>, which takes Inner while Alone is held and expects one report.
INSTANTIATE_TEST_SUITE_P(Pairs, LockRule,
                         ::testing::Values(NestingCase{"AloneInAlone", &hold_both<N::Alone, N::Alone>, false},
                                           NestingCase{"InnerInAlone", &hold_both<N::Alone, N::Inner>, false},
                                           NestingCase{"AloneInOuter", &hold_both<N::Outer, N::Alone>, false},
                                           NestingCase{"InnerInOuter", &hold_both<N::Outer, N::Inner>, true},
                                           NestingCase{"OuterInOuter", &hold_both<N::Outer, N::Outer>, false},
                                           NestingCase{"OuterInInner", &hold_both<N::Inner, N::Outer>, false},
                                           NestingCase{"InnerInInner", &hold_both<N::Inner, N::Inner>, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LockRuleTest, CountsSnapshotsAndOneThirdLockInsideTheAllowedPair) {
    if (!lock_check::enabled) GTEST_SKIP() << "built without the lock check";
    CountViolations counting;
    Guarded<int, LockNesting::Outer> outer;
    Guarded<int, LockNesting::Inner> inner;
    Guarded<int> alone;
    {
        auto held = outer.lock();
        (void)inner.snapshot(); // the allowed pair, through a snapshot
        EXPECT_EQ(violations.load(), 0);
        // The snapshot above has already let go of inner, so this is again a second lock, not a
        // third. The snapshot of alone that follows is the one that raises the count to 1.
        auto held_inner = inner.lock();
        (void)alone.snapshot(); // a third lock
        EXPECT_EQ(violations.load(), 1);
    }
    // One after the other is always fine.
    (void)alone.snapshot();
    (void)outer.snapshot();
    *alone.lock() = 1;
    EXPECT_EQ(violations.load(), 1);
    EXPECT_EQ(lock_check::held_by_this_thread(), 0);
}

// Both objects have the default nesting, so taking b under a in one thread would be reported. Here
// a stays held for the whole life of the other thread, which starts from its own count of 0.
TEST(LockRuleTest, EachThreadCountsItsOwnLocks) {
    if (!lock_check::enabled) GTEST_SKIP() << "built without the lock check";
    CountViolations counting;
    Guarded<int> a;
    Guarded<int> b;
    auto held = a.lock();
    std::thread other([&] {
        EXPECT_EQ(lock_check::held_by_this_thread(), 0);
        *b.lock() = 2;
    });
    other.join();
    EXPECT_EQ(violations.load(), 0);
}

TEST(LockRuleTest, BrokenRuleEndsTheProgramByDefault) {
    if (!lock_check::enabled) GTEST_SKIP() << "built without the lock check";
    // The statement runs in a child process, and the pattern is matched against what that child
    // writes to stderr.
    EXPECT_DEATH(
        {
            Guarded<int> a;
            Guarded<int> b;
            auto held = a.lock();
            *b.lock() = 1;
        },
        "lock rule broken");
}

} // namespace
} // namespace ls

/*
 * Keeps a tally of held locks for each thread and reports a nesting against the rule through a
 * replaceable hook. The tally is thread_local and needs no synchronisation; the hook is shared by
 * all threads and therefore atomic.
 */
#include "base/lock_check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ls::lock_check {

namespace {

void abort_on_violation(const char* what) {
    std::fprintf(stderr, "lock rule broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::atomic<ViolationHook> hook{&abort_on_violation};

// The Guarded locks the thread holds, and how many of them are Outer.
struct Held {
    int count = 0;
    int outer = 0;
};
thread_local Held held;

} // namespace

ViolationHook set_violation_hook(ViolationHook replacement) {
    return hook.exchange(replacement != nullptr ? replacement : &abort_on_violation);
}

void before_lock(LockNesting nesting) {
    if (held.count > 0) {
        // With one Outer held, count and outer are both 1, so an Inner passes while a second Outer
        // or an Alone does not.
        const bool allowed = held.count == 1 && held.outer == 1 && nesting == LockNesting::Inner;
        if (!allowed) {
            const char* what = held.count > 1 ? "a third lock taken while two are held"
                               : nesting == LockNesting::Inner
                                   ? "an inner lock taken inside a lock that is not the outer one"
                                   : "a second lock taken while one is held";
            hook.load()(what);
        }
    }
    // Counted even when a replaced hook returns after a violation, so that the matching
    // after_unlock restores the tally.
    ++held.count;
    if (nesting == LockNesting::Outer) ++held.outer;
}

void after_unlock(LockNesting nesting) {
    --held.count;
    if (nesting == LockNesting::Outer) --held.outer;
}

int held_by_this_thread() { return held.count; }

} // namespace ls::lock_check

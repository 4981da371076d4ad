/*
 * Replaces the program's global operator new and delete with malloc and free, and lets two flags
 * steer each new: one has the call counted, the other has it throw. The functions in ls::test just
 * set or read these atomics, so they allocate nothing themselves.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Constant-initialized, so an operator new run by a static initializer elsewhere already finds
// them valid.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<bool> out_of_memory{false};
} // namespace

namespace ls::test {

void start_counting_allocations() {
    allocations.store(0, std::memory_order_relaxed);
    counting.store(true, std::memory_order_relaxed);
}

long stop_counting_allocations() {
    counting.store(false, std::memory_order_relaxed);
    return allocations.load(std::memory_order_relaxed);
}

bool pause_counting_allocations() { return counting.exchange(false, std::memory_order_relaxed); }

void resume_counting_allocations(bool was_counting) { counting.store(was_counting, std::memory_order_relaxed); }

long counted_allocations() { return allocations.load(std::memory_order_relaxed); }

void fail_allocations(bool fail) { out_of_memory.store(fail, std::memory_order_relaxed); }

} // namespace ls::test

// The replacements pair malloc with free; GCC cannot see that once they are
// inlined into the library's own new/delete pairs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    // Counted before the failure check, so a refused allocation counts too.
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (out_of_memory.load(std::memory_order_relaxed)) throw std::bad_alloc();
    // malloc(0) may return null, which would pass for exhausted memory here.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#pragma once
// Counts the global operator new calls of a program that links
// allocation_count.cpp, which replaces operator new and delete for the whole
// program (test and benchmark programs only). Any thread; the counter is one
// process-wide atomic, so counting is meant for one thread's section at a time.

namespace ls::test {

// Sets the count to zero and counts from now on.
void start_counting_allocations();
// Stops counting and returns the allocations since the start.
long stop_counting_allocations();
// Stops counting without clearing the count; returns whether it was counting.
bool pause_counting_allocations();
// Counts again if `was_counting` (the answer of pause_counting_allocations).
void resume_counting_allocations(bool was_counting);
// The allocations counted since the last start.
long counted_allocations();
// While set, every operator new throws std::bad_alloc, as when memory runs out.
void fail_allocations(bool fail);

} // namespace ls::test

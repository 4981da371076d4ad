#pragma once
// The locking rule of the shared records, checked while the program runs: a
// thread holds one Guarded lock at a time, with a single exception, a lock
// marked Outer (the state lock of SharedState) with one marked Inner (the
// status lock of SoundShared) taken inside it. A thread that takes a lock
// against the rule is reported before it blocks on it.
//
// Built in when LS_LOCK_CHECK is defined (every build but Release, so the
// tests run with it); without it Guarded never calls in here and the check
// costs nothing.

#include <cstdint>

namespace ls {

// The place of a guarded value in the one allowed nesting.
enum class LockNesting : std::uint8_t {
    Alone, // never held together with another lock
    Outer, // may have an Inner lock taken inside it
    Inner, // may be taken inside an Outer lock
};

namespace lock_check {

#if defined(LS_LOCK_CHECK)
inline constexpr bool enabled = true;
#else
inline constexpr bool enabled = false;
#endif

// Called on the offending thread with a description of the nesting. The
// default writes the description to stderr and aborts. Any thread may set it;
// returns the one it replaces.
using ViolationHook = void (*)(const char* what);
ViolationHook set_violation_hook(ViolationHook hook);

// Counts one lock of the calling thread: before it is taken, and after it was
// released. Guarded does this; nothing else needs to.
void before_lock(LockNesting nesting);
void after_unlock(LockNesting nesting);

// Locks the calling thread holds now (for tests).
int held_by_this_thread();

// One counted lock for the lifetime of the object.
class Counted {
public:
    explicit Counted(LockNesting nesting) : nesting_(nesting) { before_lock(nesting_); }
    ~Counted() { after_unlock(nesting_); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

private:
    LockNesting nesting_;
};

} // namespace lock_check
} // namespace ls

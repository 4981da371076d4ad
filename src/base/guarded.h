#pragma once
// A value reachable only through the mutex that guards it. Each lock is one of
// the locks the locking rule counts (base/lock_check.h); `nesting` marks the
// two locks that may be held together.

#include "base/lock_check.h"

#include <mutex>
#include <utility>

namespace ls {

template <class T, LockNesting nesting = LockNesting::Alone>
class Guarded {
public:
    // Holds the lock for its lifetime; neither copied nor moved, so a lock is
    // released exactly where it was taken.
    class Access {
    public:
        T* operator->() { return value_; }
        T& operator*() { return *value_; }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

    private:
        friend class Guarded;
        Access(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
#if defined(LS_LOCK_CHECK)
        lock_check::Counted counted_{nesting}; // counted before the lock is taken, after it is released
#endif
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Guarded() = default;
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

    Access lock() { return Access(mutex_, value_); }
    // Copy of the value under the lock.
    T snapshot() {
#if defined(LS_LOCK_CHECK)
        const lock_check::Counted counted(nesting);
#endif
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    T value_{};
};

} // namespace ls

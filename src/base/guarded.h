#pragma once
// A value reachable only through the mutex that guards it.

#include <mutex>
#include <utility>

namespace ls {

template <class T>
class Guarded {
public:
    class Access {
    public:
        T* operator->() { return value_; }
        T& operator*() { return *value_; }

    private:
        friend class Guarded;
        Access(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Guarded() = default;
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

    Access lock() { return Access(mutex_, value_); }
    // Copy of the value under the lock.
    T snapshot() {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    T value_{};
};

} // namespace ls

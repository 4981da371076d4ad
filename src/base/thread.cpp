#include "base/thread.h"

namespace ls {

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (thread_.joinable()) thread_.join();
        thread_ = std::move(other.thread_);
    }
    return *this;
}

Thread::~Thread() {
    if (thread_.joinable()) thread_.join();
}

void Thread::join() {
    if (thread_.joinable()) thread_.join();
}

} // namespace ls

/*
 * Carries a name and a body to a new thread in a heap-allocated Work and wraps the native handle
 * in a Thread that joins on destruction. The new thread takes over the Work; the starter deletes
 * it only when no thread was started.
 */
#include "base/thread.h"
#include "base/thread_platform.h"

#include <memory>
#include <new>
#include <utility>

namespace ls {
namespace {

struct Work {
    std::string name;
    std::function<void()> body;
};

// noexcept: an exception escaping the body ends the process, as it would on a
// std::thread.
void run_work(void* argument) noexcept {
    // Ownership is taken first, so the name and the body, with whatever it captured, are destroyed
    // on this thread once the body returns.
    const std::unique_ptr<Work> work(static_cast<Work*>(argument));
    name_current_thread(work->name);
    if (work->body) work->body();
}

} // namespace

Thread::Thread(Thread&& other) noexcept
    : native_(std::exchange(other.native_, 0)), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // The thread held so far must end before its handle is overwritten, or it could no longer
        // be joined.
        join();
        native_ = std::exchange(other.native_, 0);
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
    // Makes a join on an empty, moved-from or already joined Thread do nothing, which the
    // destructor relies on.
    if (!joinable_) return;
    join_native_thread(native_);
    native_ = 0;
    joinable_ = false;
}

ThreadStart start_thread(std::string name, std::function<void()> body, std::size_t stack_size) {
    ThreadStart start;
    Work* work = new (std::nothrow) Work{std::move(name), std::move(body)};
    if (work == nullptr) {
        start.error = out_of_memory_code();
        return start;
    }
    const NativeStart native = start_native_thread(&run_work, work, stack_size);
    if (!native.started) {
        delete work;
        start.error = native.error;
        return start;
    }
    Thread thread; // from here on the thread owns the work
    thread.native_ = native.thread;
    thread.joinable_ = true;
    start.thread = std::move(thread);
    return start;
}

} // namespace ls

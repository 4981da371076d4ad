#include "base/thread.h"
#include "base/thread_platform.h"

#include <system_error>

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

ThreadStart start_thread(std::string name, std::function<void()> body) {
    ThreadStart start;
    try {
        Thread thread;
        thread.thread_ = std::thread([name = std::move(name), body = std::move(body)] {
            name_current_thread(name);
            if (body) body();
        });
        start.thread = std::move(thread);
    } catch (const std::system_error& error) {
        start.error = thread_creation_error(error);
    } catch (...) {
        start.error = out_of_memory_code();
    }
    return start;
}

} // namespace ls

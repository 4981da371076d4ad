#pragma once
// Named worker threads; creation failure is a value, never an exception.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace ls {

class Thread {
public:
    Thread() = default;
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&&) noexcept;
    ~Thread(); // joins if still joinable

    bool joinable() const { return thread_.joinable(); }
    void join();

private:
    friend struct ThreadStart start_thread(std::string name, std::function<void()> body);
    std::thread thread_;
};

struct ThreadStart {
    std::optional<Thread> thread; // absent when the thread could not be created
    std::uint32_t error = 0;      // system error code when absent
};

// Starts body on a new thread that carries the given name (Windows:
// SetThreadDescription, looked up at run time; Linux: pthread_setname_np,
// cut to 15 bytes at a character boundary). An empty body is allowed.
ThreadStart start_thread(std::string name, std::function<void()> body);

// Raises the calling thread to the highest normal priority; false when refused.
bool raise_current_thread_priority();

// The name the calling thread carries as the system sees it (empty if unknown).
std::string current_thread_name();

} // namespace ls

#pragma once
// Named worker threads; creation failure is a value, never an exception.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ls {

// Owns one running thread of the system. Move-only; the destructor and a move
// assignment wait for the thread they replace (never call them on that thread).
class Thread {
public:
    Thread() = default;
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool joinable() const { return joinable_; }
    void join();

private:
    friend struct ThreadStart start_thread(std::string name, std::function<void()> body, std::size_t stack_size);
    std::uintptr_t native_ = 0; // the platform's handle (thread_platform.h)
    bool joinable_ = false;
};

struct ThreadStart {
    std::optional<Thread> thread; // absent when the thread could not be created
    // When absent: the system's error code, as the thread call itself reported
    // it (GetLastError after CreateThread on Windows, the result of
    // pthread_create on Linux).
    std::uint32_t error = 0;
};

// Starts body on a new thread that carries the given name (Windows:
// SetThreadDescription, looked up at run time; Linux: pthread_setname_np,
// cut to 15 bytes at a character boundary). An empty body is allowed.
// stack_size: bytes of stack to reserve, 0 for the system's default. An
// exception escaping the body ends the process.
ThreadStart start_thread(std::string name, std::function<void()> body, std::size_t stack_size = 0);

// Raises the calling thread to the highest normal priority; false when refused.
bool raise_current_thread_priority();

// The name the calling thread carries as the system sees it (empty if unknown).
std::string current_thread_name();

} // namespace ls

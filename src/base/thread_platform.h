#pragma once
// The platform half of the named threads (win/ and posix/ each define these).

#include <cstddef>
#include <cstdint>
#include <string>

namespace ls {

// Gives the calling thread its name as the system tools show it.
void name_current_thread(const std::string& name);
// The system error code reported when a thread cannot be created for lack of memory.
std::uint32_t out_of_memory_code();

struct NativeStart {
    bool started = false;
    std::uintptr_t thread = 0; // Windows: the HANDLE; Linux: the pthread_t
    std::uint32_t error = 0;   // the system's code when not started
};
// Runs entry(argument) on a new thread with the system's thread call;
// stack_size 0 takes the system's default.
NativeStart start_native_thread(void (*entry)(void*) noexcept, void* argument, std::size_t stack_size);
// Waits for the thread to end and releases it.
void join_native_thread(std::uintptr_t thread);

} // namespace ls

#pragma once
// The platform half of the named threads (win/ and posix/ each define these).

#include <cstdint>
#include <string>
#include <system_error>

namespace ls {

// Gives the calling thread its name as the system tools show it.
void name_current_thread(const std::string& name);
// The system error code reported when a thread cannot be created for lack of memory.
std::uint32_t out_of_memory_code();
// The system error code of a failed thread creation, read at once in the
// handler: Windows the thread's last error (GetLastError) rather than the C
// library's errno in the exception, POSIX the exception's code.
std::uint32_t thread_creation_error(const std::system_error& error);

} // namespace ls

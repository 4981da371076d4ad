#pragma once
// The platform half of the named threads (win/ and posix/ each define these).

#include <cstdint>
#include <string>

namespace ls {

// Gives the calling thread its name as the system tools show it.
void name_current_thread(const std::string& name);
// The system error code reported when a thread cannot be created for lack of memory.
std::uint32_t out_of_memory_code();

} // namespace ls

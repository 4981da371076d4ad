#pragma once
// The process's resident memory now and at its peak, for tests that bound how
// much a long run may grow. Linux: VmRSS and VmHWM of /proc/self/status;
// Windows: the working set and its peak.

#include <cstdint>
#include <optional>

namespace ls::testing {

struct ProcessMemory {
    std::uint64_t resident = 0; // bytes
    std::uint64_t peak = 0;     // bytes, the largest resident size so far
};

// Nothing when the system does not tell.
std::optional<ProcessMemory> process_memory();

} // namespace ls::testing

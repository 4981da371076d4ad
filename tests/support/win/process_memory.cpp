#include "support/process_memory.h"

#include "base/win/win32.h"

#include <psapi.h>

namespace ls::testing {

std::optional<ProcessMemory> process_memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    // K32GetProcessMemoryInfo lives in kernel32, so no psapi import is needed.
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return std::nullopt;
    return ProcessMemory{counters.WorkingSetSize, counters.PeakWorkingSetSize};
}

} // namespace ls::testing

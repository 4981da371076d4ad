/*
 * Picks two sizes out of the lines of /proc/self/status; if it cannot be opened, the loop body
 * never runs and the result is empty.
 */
#include "support/process_memory.h"

#include <fstream>
#include <string>

namespace ls::testing {

std::optional<ProcessMemory> process_memory() {
    std::ifstream status("/proc/self/status");
    std::optional<std::uint64_t> resident, peak;
    std::string line;
    while (std::getline(status, line)) {
        // "VmRSS:     123456 kB"
        const auto value = [&line]() { return std::stoull(line.substr(line.find(':') + 1)) * 1024; };
        // stoull skips the blanks and stops before the unit: 123456 kB gives 126418944 bytes.
        if (line.rfind("VmRSS:", 0) == 0) resident = value();
        if (line.rfind("VmHWM:", 0) == 0) peak = value();
    }
    if (!resident || !peak) return std::nullopt;
    return ProcessMemory{*resident, *peak};
}

} // namespace ls::testing

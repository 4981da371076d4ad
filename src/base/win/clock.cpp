/*
 * Reads the performance counter in raw ticks; a tick difference divided by the frequency, queried
 * once and cached, gives seconds.
 */
#include "base/clock.h"
#include "base/win/win32.h"

namespace ls {

std::int64_t perf_counter() {
    LARGE_INTEGER value{};
    QueryPerformanceCounter(&value);
    return value.QuadPart;
}

std::int64_t perf_frequency() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    return frequency;
}

} // namespace ls

#pragma once
// The two console modes: the probe ("--probe", with "--frames" a five-second
// frame measurement) and the comparison of both capture routes
// ("--vergleich"). They run on the calling thread, print German lines through
// the output and return when done; nothing in them stops them early.

#include "diag/diag_platform.h"

namespace ls::diag {

void run_probe(const DiagPlatform& platform, bool frames, const LineOutput& out, const DiagTimes& times = {});
void run_comparison(const DiagPlatform& platform, const LineOutput& out, const DiagTimes& times = {});

// The timing line of the probe for the recorded intervals (in ms, any order).
std::string timing_line(std::size_t frames, std::vector<double> intervals_ms);
// The comparison's result line (or its "no result" line).
std::string result_line(std::vector<double> delays_ms, std::size_t unclear);

} // namespace ls::diag

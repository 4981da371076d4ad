#pragma once
// A console reporter that keeps every result, so that a benchmark program can
// print the ratios of one run at its end. With repetitions
// (--benchmark_repetitions, best with random interleaving on a shared machine)
// the median of each benchmark counts, otherwise its single run.

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace ls::bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                results_[name] = run;
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0) {
                results_[name] = run;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The run of the benchmark registered under `name` (runs may carry
    // suffixes such as "/iterations:1"), or null.
    const Run* find(const std::string& name) const {
        for (const auto& [key, run] : results_) {
            if (key == name || key.rfind(name + "/", 0) == 0) return &run;
        }
        return nullptr;
    }

    const std::map<std::string, Run>& results() const { return results_; }

private:
    std::map<std::string, Run> results_;
    std::set<std::string> medians_;
};

} // namespace ls::bench

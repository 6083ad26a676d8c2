#pragma once
// A benchmark reporter that keeps the median of every benchmark (in milliseconds) while
// printing as usual, so that a benchmark program can print its ratios after the run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace zerivo::bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                median_ms[r.run_name.function_name] =
                    r.real_accumulated_time / static_cast<double>(r.iterations) * 1e3;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace zerivo::bench

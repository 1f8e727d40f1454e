// A console reporter that also keeps each benchmark's best iteration time, so a program can
// print its ratio against the baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class BestTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            double& best = best_[run.run_name.function_name];
            const double t = run.GetAdjustedRealTime();
            best = best == 0 ? t : std::min(best, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The best time of the named benchmark function, in its display unit; 0 when it did not run.
    double best(const std::string& name) { return best_[name]; }

private:
    std::map<std::string, double> best_;
};

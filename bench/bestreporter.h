// A console reporter that also keeps each benchmark's best iteration time, so a program can
// print its ratio against the baseline measured in the same run. A benchmark any of whose runs
// failed its own check gives no time at all.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

class BestTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                failed_.insert(run.run_name.function_name);
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            double& best = best_[run.run_name.function_name];
            const double t = run.GetAdjustedRealTime();
            best = best == 0 ? t : std::min(best, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The best time of the named benchmark function, in its display unit; 0 when it did not run
    // or failed.
    double best(const std::string& name) { return failed_.count(name) ? 0 : best_[name]; }

private:
    std::map<std::string, double> best_;
    std::set<std::string> failed_;
};

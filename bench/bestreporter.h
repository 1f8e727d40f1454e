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
            // "BM_Name", or "BM_Name/arguments" for a benchmark with arguments.
            const std::string name = run.run_name.args.empty()
                                         ? run.run_name.function_name
                                         : run.run_name.function_name + '/' + run.run_name.args;
            if (run.error_occurred)
                failed_.insert(name);
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            double& best = best_[name];
            const double t = run.GetAdjustedRealTime();
            best = best == 0 ? t : std::min(best, t);
            double& bestCpu = bestCpu_[name];
            const double cpu = run.GetAdjustedCPUTime();
            bestCpu = bestCpu == 0 ? cpu : std::min(bestCpu, cpu);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The best time of the named benchmark function, in its display unit; 0 when it did not run
    // or failed.
    double best(const std::string& name) { return failed_.count(name) ? 0 : best_[name]; }
    // The same for the CPU time.
    double bestCpu(const std::string& name) { return failed_.count(name) ? 0 : bestCpu_[name]; }

private:
    std::map<std::string, double> best_;
    std::map<std::string, double> bestCpu_;
    std::set<std::string> failed_;
};

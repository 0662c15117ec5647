#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kestro::bench {

// Prints the runs as the console does and keeps the fastest repetition of each benchmark
// function (processor time): other programs on a shared machine only ever make a run slower.
class FastestRuns : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> fastest;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedCPUTime();
      auto it = fastest.find(name);
      if (it == fastest.end() || t < it->second) fastest[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace kestro::bench

// A console reporter that keeps each benchmark's real time per iteration, so
// a benchmark program can print its ratio against a reference measured in
// the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velna::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "<label>: <ratio>" when both benchmarks ran.
  void printRatio(const char* label, const std::string& measured, const std::string& reference) const {
    const auto a = times_.find(measured);
    const auto b = times_.find(reference);
    if (a != times_.end() && b != times_.end() && b->second > 0) std::printf("%s: %.2f\n", label, a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace velna::bench

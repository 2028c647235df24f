// A console reporter that keeps each benchmark's real time per iteration, so
// a benchmark program can print its ratio against a reference measured in
// the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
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

// One ratio to print after the run: `measured` against `reference`.
struct Ratio {
  const char* label;
  const char* measured;
  const char* reference;
};

// Runs the benchmarks named on the command line, then prints each ratio.
inline int runWithRatios(int argc, char** argv, std::initializer_list<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const Ratio& ratio : ratios) reporter.printRatio(ratio.label, ratio.measured, ratio.reference);
  return 0;
}

}  // namespace velna::bench

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

// The console reporter, also remembering each run's time so the program can print ratios of our
// code against its peer measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "label: ours X ms, peer Y ms, peer/ours = R (goal >= G)"; nothing when one is missing.
  void printRatio(const std::string& label, const std::string& ours, const std::string& peer,
                  double goal, bool peerOverOurs = true) const;

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace bench_support

#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench_support {

// The console reporter, also remembering each run's times and counters so the program can print
// ratios of our code against its peer measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double realTime = 0;
    double cpuTime = 0;
    std::map<std::string, double> counters;
  };

  // OO_Tabular alone gives plain text, so the lines can be pasted into notes as they are.
  explicit RatioReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  // Every run that finished, by its full name ("BM_LoadItems/1000/min_time:3.000/real_time"), in
  // the time unit it was reported in.
  const std::map<std::string, Result>& results() const { return results_; }

  // Prints "label: ours X, peer Y, peer/ours = R (goal >= G)" in real time; nothing when one is
  // missing.
  void printRatio(const std::string& label, const std::string& ours, const std::string& peer,
                  double goal, bool peerOverOurs = true) const;
  // The same line for times measured some other way (fresh processes timed from outside).
  static void printRatioLine(const std::string& label, double oursTime, double peerTime,
                             double goal, bool peerOverOurs = true);

 private:
  std::map<std::string, Result> results_;
};

}  // namespace bench_support

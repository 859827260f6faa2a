#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace bench_images {

// Prints the usual console table, remembers each benchmark's time and counters, and afterwards
// prints how our capture compares with the libpng peer measured in the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text, so the lines can be pasted into notes as they are.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  // One pair of lines per image that has both a Peer/<image> and a Capture/<image> result.
  void printRatios() const;

 private:
  struct Result {
    double realTime = 0;
    double cpuTime = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Result> results_;
};

}  // namespace bench_images

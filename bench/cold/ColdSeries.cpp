/*
 * Collects the figures of repeated process runs in four parallel vectors, which add() grows
 * together, and reduces each to a median for one printed table row.
 */
#include "bench/cold/ColdSeries.h"

#include <algorithm>
#include <cstdio>

namespace bench_cold {

void ColdSeries::add(double milliseconds, double cpuMilliseconds, double peakResidentMB,
                     long minorFaults) {
  ms_.push_back(milliseconds);
  cpuMs_.push_back(cpuMilliseconds);
  peakMB_.push_back(peakResidentMB);
  faults_.push_back(double(minorFaults));
}

// Sorts its own copy, so the stored runs keep their order.
double ColdSeries::median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // An even count averages the middle pair: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 =
  // 2.5.
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void ColdSeries::printHeader() {
  std::printf("%-52s %9s  %21s  %9s  %9s  %9s  %3s\n", "fresh process", "median ms",
              "[min .. max] ms", "cpu ms", "peak MB", "minflt", "n");
}

void ColdSeries::print() const {
  // With no runs, minmax_element would return end iterators, which must not be dereferenced below.
  if (ms_.empty()) {
    std::printf("%-52s  no successful run\n", label_.c_str());
    return;
  }
  const auto [low, high] = std::minmax_element(ms_.begin(), ms_.end());
  std::printf("%-52s %9.1f  [%8.1f .. %8.1f]  %9.1f  %9.1f  %9.0f  %3zu\n", label_.c_str(),
              medianMs(), *low, *high, medianCpuMs(), medianPeakMB(), medianMinorFaults(),
              ms_.size());
}

}  // namespace bench_cold

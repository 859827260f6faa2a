#pragma once

#include <string>
#include <vector>

namespace bench_cold {

// The runs of one command, one per round, summarised by medians: a fresh process's time swings
// with whatever else the machine does, and the median of alternating rounds is what holds still.
class ColdSeries {
 public:
  explicit ColdSeries(std::string label) : label_(std::move(label)) {}

  void add(double milliseconds, double cpuMilliseconds, double peakResidentMB, long minorFaults);

  const std::string& label() const { return label_; }
  std::size_t size() const { return ms_.size(); }
  double medianMs() const { return median(ms_); }
  double medianCpuMs() const { return median(cpuMs_); }
  double medianPeakMB() const { return median(peakMB_); }
  double medianMinorFaults() const { return median(faults_); }

  // "label  ms  [min .. max]  cpu ms  peak MB  minor faults", all medians but the range.
  void print() const;
  // The column heads print() lines up under.
  static void printHeader();

 private:
  static double median(std::vector<double> values);

  std::string label_;
  std::vector<double> ms_;
  std::vector<double> cpuMs_;
  std::vector<double> peakMB_;
  std::vector<double> faults_;
};

}  // namespace bench_cold

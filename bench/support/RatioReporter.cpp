/*
 * Keeps the times and counters of finished benchmark runs by full name while the console output
 * goes on as usual, then compares two of them. ReportRuns must have seen both runs before
 * printRatio is called, since a name it does not find prints nothing.
 */
#include "bench/support/RatioReporter.h"

#include <cstdio>

namespace bench_support {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates and failed runs are left out, so they cannot stand in for a measured time.
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    // A repeated name overwrites its entry, so the last run's times count.
    Result& result = results_[run.benchmark_name()];
    result.realTime = run.GetAdjustedRealTime();
    result.cpuTime = run.GetAdjustedCPUTime();
    for (const auto& [key, counter] : run.counters) result.counters[key] = counter.value;
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::printRatio(const std::string& label, const std::string& ours,
                               const std::string& peer, double goal, bool peerOverOurs) const {
  const auto o = results_.find(ours);
  const auto p = results_.find(peer);
  if (o == results_.end() || p == results_.end()) return;
  printRatioLine(label, o->second.realTime, p->second.realTime, goal, peerOverOurs);
}

void RatioReporter::printRatioLine(const std::string& label, double oursTime, double peerTime,
                                   double goal, bool peerOverOurs) {
  // Guards the division below.
  if (oursTime <= 0 || peerTime <= 0) return;
  const double ratio = peerOverOurs ? peerTime / oursTime : oursTime / peerTime;
  // Ours 2, peer 12, goal 6: peer/ours is 6, met. With peerOverOurs false, the goal is an upper
  // limit.
  const bool met = peerOverOurs ? ratio >= goal : ratio <= goal;
  // A goal of 0 (or a huge one) means there is none at that size.
  const bool hasGoal = goal > 0 && goal < 1e8;
  std::printf("%-52s ours %9.3f  peer %9.3f  %s = %6.2f", label.c_str(), oursTime, peerTime,
              peerOverOurs ? "peer/ours" : "ours/peer", ratio);
  if (hasGoal) {
    std::printf("  (goal %s %.2f: %s)", peerOverOurs ? ">=" : "<=", goal, met ? "met" : "NOT met");
  }
  std::printf("\n");
}

}  // namespace bench_support

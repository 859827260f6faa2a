#include "bench/support/RatioReporter.h"

#include <cstdio>

namespace bench_support {

void RatioReporter::printRatio(const std::string& label, const std::string& ours,
                               const std::string& peer, double goal, bool peerOverOurs) const {
  const auto o = seconds_.find(ours);
  const auto p = seconds_.find(peer);
  if (o == seconds_.end() || p == seconds_.end() || o->second <= 0 || p->second <= 0) return;
  const double ratio = peerOverOurs ? p->second / o->second : o->second / p->second;
  const bool met = peerOverOurs ? ratio >= goal : ratio <= goal;
  // A goal of 0 (or a huge one) means there is none at that size.
  const bool hasGoal = goal > 0 && goal < 1e8;
  std::printf("%-52s ours %9.3f  peer %9.3f  %s = %6.2f", label.c_str(), o->second, p->second,
              peerOverOurs ? "peer/ours" : "ours/peer", ratio);
  if (hasGoal) {
    std::printf("  (goal %s %.2f: %s)", peerOverOurs ? ">=" : "<=", goal, met ? "met" : "NOT met");
  }
  std::printf("\n");
}

}  // namespace bench_support

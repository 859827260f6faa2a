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
  std::printf("%-44s ours %10.3f  peer %10.3f  %s = %6.2f  (goal %s %.2f: %s)\n", label.c_str(),
              o->second, p->second, peerOverOurs ? "peer/ours" : "ours/peer", ratio,
              peerOverOurs ? ">=" : "<=", goal, met ? "met" : "NOT met");
}

}  // namespace bench_support

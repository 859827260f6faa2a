#include "bench/images/RatioReporter.h"

#include <cstdio>

namespace bench_images {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration) continue;
    // Options such as min_time add "/..." after the name; "Peer/<image>" is what is compared.
    const std::string name = run.benchmark_name();
    const std::size_t end = name.find('/', name.find('/') + 1);
    Result& result = results_[name.substr(0, end)];
    result.realTime = run.GetAdjustedRealTime();
    result.cpuTime = run.GetAdjustedCPUTime();
    for (const auto& [key, counter] : run.counters) result.counters[key] = counter.value;
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::printRatios() const {
  for (const auto& [name, peer] : results_) {
    if (!name.starts_with("Peer/")) continue;
    const std::string image = name.substr(5);
    const auto capture = results_.find("Capture/" + image);
    if (capture == results_.end()) continue;
    const double sizeRatio =
        capture->second.counters.at("png_bytes") / peer.counters.at("png_bytes");
    // Both are single-threaded, so CPU time is the work done; on a shared machine wall time also
    // counts the waits for a core.
    std::printf(
        "%s: capture is %.2fx faster than the libpng peer in CPU time, %.2fx in wall time "
        "(goal >= 3)\n",
        image.c_str(), peer.cpuTime / capture->second.cpuTime,
        peer.realTime / capture->second.realTime);
    std::printf("%s: payload is %.3fx the peer's size (goal <= 1.35)\n", image.c_str(), sizeRatio);
  }
}

}  // namespace bench_images

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench_cold {

// One fresh process run to its end, timed from outside: from just before it is spawned to the
// moment wait4 collects it, with the kernel's account of its memory and page faults. A process
// that waits for children of its own (the device waits for its extensions) has their faults
// added in and the larger of their peaks, as wait4 reports it.
struct TimedChild {
  double milliseconds = 0;
  double cpuMilliseconds = 0;  // user + system: what it did, apart from waiting for a core or disk
  double peakResidentMB = 0;   // ru_maxrss, MB = 10^6 bytes
  long minorFaults = 0;        // ru_minflt
  long majorFaults = 0;        // ru_majflt
  int exitCode = -1;           // or 128 + signal
  std::string out;             // standard output
  std::string err;             // standard error

  bool ok() const { return exitCode == 0; }

  // Runs `argv` (argv[0] a path) with the bench's own environment. Its output goes to files in
  // `scratch`, read back afterwards, so nothing the bench does runs beside it.
  static TimedChild run(const std::vector<std::string>& argv, const std::filesystem::path& scratch);
};

}  // namespace bench_cold

#pragma once

#include <filesystem>
#include <string>

namespace bench_cold {

// The keyboard's launch as the phone sees it, from inside a host: TandrelKeyboard started as a
// fresh child, given its traits, shown for a field, and asked for its picture. The time runs from
// just before the start to the picture's arrival; the extension answers only once its background
// work (the clip strip's load) is handed back, so the picture shows the history.
struct KeyboardFirstPicture {
  double milliseconds = 0;
  double cpuMilliseconds = 0;  // the keyboard's own user + system time by then
  double peakResidentMB = 0;   // the keyboard's VmHWM when the picture arrived, MB = 10^6 bytes
  long minorFaults = 0;        // the keyboard's minflt by then
  std::string error;           // empty when it worked

  static KeyboardFirstPicture measure(const std::filesystem::path& deviceRoot);
};

}  // namespace bench_cold

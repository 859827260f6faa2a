#include "bench/cold/KeyboardFirstPicture.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "device/host/KeyboardProcess.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/images/Screen.h"

namespace bench_cold {
namespace {

// VmHWM in kB from /proc/PID/status; 0 when it cannot be read.
double peakKilobytesOf(int pid) {
  const auto status =
      platform::FileSystem::real().readFile("/proc/" + std::to_string(pid) + "/status");
  if (!status) return 0;
  std::istringstream lines(*status);
  std::string line;
  while (std::getline(lines, line)) {
    double kilobytes = 0;
    if (std::sscanf(line.c_str(), "VmHWM: %lf kB", &kilobytes) == 1) return kilobytes;
  }
  return 0;
}

// The fields of /proc/PID/stat from the third (state) on, split after the command's closing
// parenthesis since the command itself may hold spaces; empty when it cannot be read.
std::vector<std::string> statFields(int pid) {
  const auto stat = platform::FileSystem::real().readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return {};
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream in(stat->substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// Field N of /proc/PID/stat (counted from 1, as proc(5) does) as a number; 0 when missing.
double statField(const std::vector<std::string>& fields, std::size_t n) {
  return n >= 3 && n - 3 < fields.size() ? std::strtod(fields[n - 3].c_str(), nullptr) : 0;
}

}  // namespace

KeyboardFirstPicture KeyboardFirstPicture::measure(const std::filesystem::path& deviceRoot) {
  KeyboardFirstPicture result;
  platform::Environment environment = platform::Environment::live();
  environment.deviceRoot = deviceRoot;
  const double scale = platform::Screen::fromDeviceSettings(*environment.fs, deviceRoot).scale();

  const auto start = std::chrono::steady_clock::now();
  auto keyboard = device::KeyboardProcess::launch(environment, &result.error);
  if (!keyboard) return result;
  if (!keyboard->setTraits({}) || !keyboard->present(platform::KeyboardType::defaultType)) {
    result.error = "the keyboard stopped before it was shown";
    return result;
  }
  const auto picture = keyboard->screenshot(scale, platform::Appearance::light, &result.error);
  const auto end = std::chrono::steady_clock::now();
  if (!picture) return result;
  result.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
  result.peakResidentMB = peakKilobytesOf(keyboard->process().pid()) * 1024 / 1e6;
  const auto fields = statFields(keyboard->process().pid());
  result.minorFaults = long(statField(fields, 10));  // minflt
  const double tick = 1e3 / double(sysconf(_SC_CLK_TCK));
  result.cpuMilliseconds = (statField(fields, 14) + statField(fields, 15)) * tick;  // utime + stime
  keyboard->process().terminate();
  return result;
}

}  // namespace bench_cold

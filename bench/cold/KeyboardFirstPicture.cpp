#include "bench/cold/KeyboardFirstPicture.h"

#include <chrono>
#include <cstdio>
#include <sstream>

#include "device/KeyboardProcess.h"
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

// minflt, the tenth field of /proc/PID/stat (counted after the command's closing parenthesis,
// since the command itself may hold spaces); 0 when it cannot be read.
long minorFaultsOf(int pid) {
  const auto stat = platform::FileSystem::real().readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return 0;
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  // state ppid pgrp session tty_nr tpgid flags minflt
  for (int i = 0; i < 8 && fields >> field; ++i) {
  }
  try {
    return std::stol(field);
  } catch (...) {
    return 0;
  }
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
  result.minorFaults = minorFaultsOf(keyboard->process().pid());
  keyboard->process().terminate();
  return result;
}

}  // namespace bench_cold

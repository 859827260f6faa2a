#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace device {

// What one run of tandrel-device did.
struct DeviceResult {
  int exit = 0;
  std::string out;
  std::string err;
};

// The real tandrel-device (TANDREL_DEVICE_PATH, set by the test target) run with `args` on the
// device kept in `root`.
inline DeviceResult runDevice(const std::filesystem::path& root, std::vector<std::string> args) {
  args.insert(args.begin(), {"--root", root.string()});
  DeviceResult result;
  result.exit =
      testing_support::ChildProcess::run(TANDREL_DEVICE_PATH, args, &result.out, &result.err);
  return result;
}

}  // namespace device

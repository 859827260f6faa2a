#pragma once

#include <ostream>
#include <string>

namespace device {

// Where a command writes, and the one-line way it refuses bad arguments (exit status 2).
struct CommandIO {
  std::ostream& out;
  std::ostream& err;

  int usageError(const std::string& message) const {
    err << "tandrel-device: " << message << " (see tandrel-device --help)\n";
    return 2;
  }
  int failure(const std::string& message) const {
    err << "tandrel-device: " << message << "\n";
    return 1;
  }
};

}  // namespace device

#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "device/CommandIO.h"

namespace device {

// The `tandrel-device` command line: parses the arguments, runs one command, and answers the exit
// status. Errors in the arguments get one line on `err` and status 2.
class DeviceCommandLine {
 public:
  DeviceCommandLine(std::ostream& out, std::ostream& err) : io_{out, err} {}

  int run(const std::vector<std::string>& args);

 private:
  int install();
  int reset();

  CommandIO io_;
};

}  // namespace device

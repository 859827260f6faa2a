#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace device {

// The `tandrel-device` command line: parses the arguments, runs one command, and answers the exit
// status. Errors in the arguments get one line on `err` and status 2.
class DeviceCommandLine {
 public:
  DeviceCommandLine(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  int run(const std::vector<std::string>& args);

 private:
  int install();
  int reset();
  int store(const std::vector<std::string>& args);
  int storeList(const std::vector<std::string>& args);
  int storeAddText(const std::vector<std::string>& args);
  int usageError(const std::string& message);

  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace device

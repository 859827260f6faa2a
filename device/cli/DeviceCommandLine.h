#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/cli/CommandIO.h"
#include "platform/foundation/Environment.h"

namespace device {

// The `tandrel-device` command line: parses the arguments, runs one command in `environment`, and
// answers the exit status. Errors in the arguments get one line on `err` and status 2.
class DeviceCommandLine {
 public:
  DeviceCommandLine(const platform::Environment& environment, std::ostream& out, std::ostream& err)
      : environment_(environment), io_{out, err} {}

  // What main needs before it can make the environment: the `--root DIR` that may lead the
  // arguments, and the command after it.
  struct Root {
    std::optional<std::string> directory;
    std::vector<std::string> command;
  };
  // Nothing after a usage error, said on `io.err` (exit status 2).
  static std::optional<Root> takeRoot(const std::vector<std::string>& args, const CommandIO& io);

  // `args` without the leading `--root DIR`, which main has already applied.
  int run(const std::vector<std::string>& args);

 private:
  // The command named `command`, with the arguments after it.
  int dispatch(const std::string& command, const std::vector<std::string>& rest);
  int install();
  int reset();

  const platform::Environment& environment_;
  CommandIO io_;
};

}  // namespace device

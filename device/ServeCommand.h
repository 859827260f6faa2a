#pragma once

#include <string>
#include <vector>

#include "device/CommandIO.h"
#include "platform/foundation/Environment.h"

namespace device {

// `tandrel-device serve [--port N] [--open]`: the phone for a browser, until SIGINT or SIGTERM.
class ServeCommand {
 public:
  ServeCommand(const platform::Environment& environment, const CommandIO& io)
      : environment_(environment), io_(io) {}

  int run(const std::vector<std::string>& args);

 private:
  const platform::Environment& environment_;
  CommandIO io_;
};

}  // namespace device

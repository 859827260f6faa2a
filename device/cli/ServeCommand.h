#pragma once

#include <string>
#include <vector>

#include "device/cli/CommandIO.h"
#include "platform/foundation/Environment.h"

namespace device {

class DeviceServer;

// `tandrel-device serve [--port N] [--open]`: the phone for a browser, until SIGINT or SIGTERM.
// Prints the address that signs the owner in, and with --open opens it in a browser.
class ServeCommand {
 public:
  ServeCommand(const platform::Environment& environment, const CommandIO& io)
      : environment_(environment), io_(io) {}

  int run(const std::vector<std::string>& args);

 private:
  void openInBrowser(const DeviceServer& server) const;

  const platform::Environment& environment_;
  CommandIO io_;
};

}  // namespace device

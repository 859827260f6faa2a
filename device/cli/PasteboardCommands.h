/*
 * Declares the handler of `pasteboard` commands, whose public `run` passes the arguments to one
 * private method per subcommand.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/cli/CommandIO.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/pasteboard/Pasteboard.h"

namespace device {

// `pasteboard copy-text|copy-image|copy-data|show`: the device's general pasteboard, written as a
// copying app would write it.
class PasteboardCommands {
 public:
  PasteboardCommands(const platform::Environment& environment, const CommandIO& io)
      : environment_(environment), io_(io) {}

  // Expects the subcommand as the first element and returns the exit status, 0 on success.
  int run(const std::vector<std::string>& args);

 private:
  int copyText(const std::vector<std::string>& args);
  int copyImage(const std::vector<std::string>& args);
  int copyData(const std::vector<std::string>& args);
  int show(const std::vector<std::string>& args);
  void printOutline(std::int64_t changeCount, const std::vector<platform::PasteboardItem>& items);

  // Both members are references, so the environment and the io must outlive this object.
  const platform::Environment& environment_;
  const CommandIO& io_;
};

}  // namespace device

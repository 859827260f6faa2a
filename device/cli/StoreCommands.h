#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/cli/CommandIO.h"
#include "platform/foundation/Environment.h"

namespace store {
class ClipboardStore;
}

namespace device {

// `store list` and `store add-text`, and `capture`: the clip store of the device's App Group,
// used as the keyboard would use it.
class StoreCommands {
 public:
  StoreCommands(const platform::Environment& environment, const CommandIO& io)
      : environment_(environment), io_(io) {}

  int run(const std::vector<std::string>& args);
  int capture(const std::vector<std::string>& args);

 private:
  int list(const std::vector<std::string>& args);
  int addText(const std::vector<std::string>& args);
  // The store of the environment's device, or null after printing the store's fatal error when
  // the device has no container: a command exits 1 where an extension would stop.
  std::unique_ptr<store::ClipboardStore> openStore();

  const platform::Environment& environment_;
  const CommandIO& io_;
};

}  // namespace device

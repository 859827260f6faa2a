#pragma once

#include <string>
#include <vector>

#include "device/CommandIO.h"

namespace store {
class ClipboardStore;
}

namespace device {

// `store list` and `store add-text`, and `capture`: the clip store of the device's App Group,
// used as the keyboard would use it.
class StoreCommands {
 public:
  explicit StoreCommands(const CommandIO& io) : io_(io) {}

  int run(const std::vector<std::string>& args);
  int capture(const std::vector<std::string>& args);

 private:
  int list(const std::vector<std::string>& args);
  int addText(const std::vector<std::string>& args);
  // The process's store, or null after printing the store's fatal error when the device has no
  // container: a command exits 1 where an extension would stop.
  store::ClipboardStore* openStore();

  const CommandIO& io_;
};

}  // namespace device

#pragma once

#include <string>
#include <vector>

#include "device/CommandIO.h"

namespace device {

// `keyboard screenshot` and `keyboard tree`: start the real keyboard extension, show it for a
// field, bring it to the page and language asked for by touching its keys as a user would, and
// print its view tree or save a picture of it.
class KeyboardCommands {
 public:
  explicit KeyboardCommands(const CommandIO& io) : io_(io) {}

  int run(const std::vector<std::string>& args);

 private:
  const CommandIO& io_;
};

}  // namespace device

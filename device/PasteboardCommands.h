#pragma once

#include <string>
#include <vector>

#include "device/CommandIO.h"

namespace device {

// `pasteboard copy-text|copy-image|copy-data|show`: the device's general pasteboard, written as a
// copying app would write it.
class PasteboardCommands {
 public:
  explicit PasteboardCommands(const CommandIO& io) : io_(io) {}

  // Returns 0 on success, otherwise what io_.usageError or io_.failure returned.
  int run(const std::vector<std::string>& args);

 private:
  int copyText(const std::vector<std::string>& args);
  int copyImage(const std::vector<std::string>& args);
  int copyData(const std::vector<std::string>& args);
  int show(const std::vector<std::string>& args);

  const CommandIO& io_;
};

}  // namespace device

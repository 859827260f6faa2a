#pragma once

#include <string>
#include <vector>

#include "device/cli/CommandIO.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/UserDefaults.h"

namespace device {

// `defaults read|write|delete SUITE KEY [-bool|-float|-string VALUE]`: a settings suite of the
// device, written as the app that owns the settings would write it.
class DefaultsCommands {
 public:
  DefaultsCommands(const platform::Environment& environment, const CommandIO& io)
      : environment_(environment), io_(io) {}

  int run(const std::vector<std::string>& args);

 private:
  int read(const std::string& suite, const std::string& key, const std::vector<std::string>& rest);
  int write(const std::string& suite, const std::string& key, const std::vector<std::string>& rest);
  int remove(const std::string& suite, const std::string& key,
             const std::vector<std::string>& rest);

  platform::UserDefaults suiteNamed(const std::string& suite) const;

  const platform::Environment& environment_;
  const CommandIO& io_;
};

}  // namespace device

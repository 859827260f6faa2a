#include <iostream>

#include "device/DeviceCommandLine.h"
#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/Environment.h"

int main(int argc, char** argv) {
  const device::CommandIO io{std::cout, std::cerr};
  const auto root =
      device::DeviceCommandLine::takeRoot(std::vector<std::string>(argv + 1, argv + argc), io);
  if (!root) return 2;
  // The live environment reads the device root, so the root is chosen first.
  if (root->directory) platform::DeviceRoot::set(*root->directory);
  const platform::Environment::Scope installed(platform::Environment::live());
  device::DeviceCommandLine commandLine(installed.environment(), std::cout, std::cerr);
  return commandLine.run(root->command);
}

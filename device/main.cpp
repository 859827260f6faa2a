#include <iostream>

#include "device/cli/DeviceCommandLine.h"
#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/HugePages.h"
#include "platform/foundation/LongRunningHeap.h"

int main(int argc, char** argv) {
  const device::CommandIO io{std::cout, std::cerr};
  const auto root =
      device::DeviceCommandLine::takeRoot(std::vector<std::string>(argv + 1, argv + argc), io);
  if (!root) return 2;
  // The live environment reads the device root, so the root is chosen first.
  if (root->directory) platform::DeviceRoot::set(*root->directory);
  // A capture is one fresh process that decodes and encodes a whole screenshot: 14 MB of pixels
  // and the codecs' own buffers, which would otherwise be faulted in 4 KiB at a time. Only there:
  // the store's commands advise the large buffers they fill themselves, and on `store list` the
  // heap advice measured a tenth more faults and no gain.
  if (!root->command.empty() && root->command.front() == "capture") {
    platform::HugePages::adviseHeap(std::size_t{128} << 20);
  }
  // The server runs for as long as the phone is served; the other commands end soon.
  if (!root->command.empty() && root->command.front() == "serve") {
    platform::LongRunningHeap::giveBackLargeBuffers();
  }
  const platform::Environment::Scope installed(platform::Environment::live());
  device::DeviceCommandLine commandLine(installed.environment(), std::cout, std::cerr);
  return commandLine.run(root->command);
}

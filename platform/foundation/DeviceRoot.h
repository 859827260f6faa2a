#pragma once

#include "platform/foundation/FileSystem.h"

namespace platform {

// The directory that holds the simulated device: its App Group containers, settings suites,
// pasteboard and device settings. Chosen, in order, by `set` (the --root option), by
// $TANDREL_DEVICE_ROOT, by $XDG_DATA_HOME/tandrel-device, else ~/.local/share/tandrel-device.
class DeviceRoot {
 public:
  static Path path();
  // Makes `root` this process's device root (made absolute) and exports it to child processes.
  static void set(const Path& root);
};

}  // namespace platform

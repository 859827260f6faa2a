#pragma once

#include <optional>

#include "platform/foundation/FileSystem.h"

namespace platform {

// The device's display, as far as drawing needs it: how many pixels make one point. The main
// screen's scale comes from the device settings, `<device root>/device.json`, key "scale".
class Screen {
 public:
  static constexpr double kDefaultScale = 3;

  // A scale that is not a positive finite number gives kDefaultScale.
  explicit Screen(double scale);

  double scale() const { return scale_; }

  // The scale in `deviceRoot`/device.json: a positive number under "scale". When the file cannot
  // be read, is not a JSON object, or the key is absent or not a positive number, kDefaultScale.
  static Screen fromDeviceSettings(FileSystem& fs, const Path& deviceRoot);

  // Read from the installed environment's device settings, on its file system, on first use and
  // kept: a screen does not change its scale while a process runs. Kept for that installation
  // only: once another environment is installed (a test's own device), the next use reads that
  // one's settings. Thread-safe.
  static Screen main();
  // Replaces the main screen of the installed environment (of the process, when none is
  // installed), for tests and for a host that has just changed the settings; none makes the next
  // use of main() read the settings again.
  static void setMain(std::optional<Screen> screen);

 private:
  double scale_;
};

}  // namespace platform

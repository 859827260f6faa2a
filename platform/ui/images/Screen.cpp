/*
 * Finds how many pixels make a point from the device settings and keeps the answer. main() reads
 * the file when no screen is kept, or when the installed environment's serial is not the one it
 * was kept under. The screen and its serial change together under one mutex.
 */
#include "platform/ui/images/Screen.h"

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <mutex>

#include "platform/foundation/Environment.h"

namespace platform {
namespace {

bool isValidScale(double scale) {
  return std::isfinite(scale) && scale > 0;
}

std::mutex mainMutex;
std::optional<Screen> mainScreen;
// The installation mainScreen belongs to: the serial of its Scope, 0 for none.
std::uint64_t mainInstallation = 0;

std::uint64_t installationSerial() {
  const Environment::Scope* scope = Environment::installed();
  return scope != nullptr ? scope->serial() : 0;
}

}  // namespace

Screen::Screen(double scale) : scale_(isValidScale(scale) ? scale : kDefaultScale) {}

Screen Screen::fromDeviceSettings(FileSystem& fs, const Path& deviceRoot) {
  const std::optional<std::string> text = fs.readFile(deviceRoot / "device.json");
  if (!text) return Screen(kDefaultScale);
  simdjson::dom::parser parser;
  simdjson::dom::element settings;
  if (parser.parse(simdjson::padded_string(*text)).get(settings) != simdjson::SUCCESS) {
    return Screen(kDefaultScale);
  }
  // get_double also accepts integers, so "scale": 2 works as well as 2.0.
  double scale = 0;
  // simdjson carries an error along the chain, so this one test covers settings that are not an
  // object, a missing key and a value that is not a number.
  if (settings["scale"].get_double().get(scale) != simdjson::SUCCESS) return Screen(kDefaultScale);
  // The constructor checks the range, so a 0 or -2 in the file gives kDefaultScale.
  return Screen(scale);
}

Screen Screen::main() {
  // Held while the file is read, so threads arriving together cause one read. The mutex is not
  // recursive: nothing called from here may call main() or setMain().
  std::lock_guard lock(mainMutex);
  const std::uint64_t installation = installationSerial();
  if (!mainScreen || mainInstallation != installation) {
    const Environment& environment = Environment::current();
    mainScreen = fromDeviceSettings(*environment.fs, environment.deviceRoot);
    mainInstallation = installation;
  }
  return *mainScreen;
}

void Screen::setMain(std::optional<Screen> screen) {
  std::lock_guard lock(mainMutex);
  mainScreen = screen;
  // Without the current serial, main() would take the new screen for another installation's and
  // replace it.
  mainInstallation = installationSerial();
}

}  // namespace platform

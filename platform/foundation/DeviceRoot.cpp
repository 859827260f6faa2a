/*
 * Picks the device directory from environment variables, read anew on each call; set writes the
 * variable that path tries first, so it overrides the others.
 */
#include "platform/foundation/DeviceRoot.h"

#include <cstdlib>

namespace platform {
namespace {

constexpr const char* kRootVariable = "TANDREL_DEVICE_ROOT";

// A variable set to the empty string counts as unset, so the next choice is tried.
const char* nonEmptyVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

Path DeviceRoot::path() {
  if (const char* root = nonEmptyVariable(kRootVariable)) return std::filesystem::absolute(root);
  if (const char* data = nonEmptyVariable("XDG_DATA_HOME")) return Path(data) / "tandrel-device";
  if (const char* home = nonEmptyVariable("HOME")) {
    return Path(home) / ".local" / "share" / "tandrel-device";
  }
  return std::filesystem::absolute("tandrel-device");
}

void DeviceRoot::set(const Path& root) {
  ::setenv(kRootVariable, std::filesystem::absolute(root).c_str(), 1);
}

}  // namespace platform

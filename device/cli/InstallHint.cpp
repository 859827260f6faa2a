/*
 * Looks up the App Group's container under the device root and, only when there is none, appends
 * the command that makes it; otherwise the error comes back unchanged.
 */
#include "device/cli/InstallHint.h"

#include "platform/foundation/AppGroupContainers.h"
#include "store/AppGroup.h"

namespace device {

std::string withInstallHint(const platform::Environment& environment, std::string error) {
  platform::AppGroupContainers containers(*environment.fs, environment.deviceRoot);
  if (!containers.containerURLForSecurityApplicationGroupIdentifier(store::appGroupIdentifier())) {
    error += " (the device has no container for " + store::appGroupIdentifier() +
             ": run tandrel-device install first)";
  }
  return error;
}

}  // namespace device

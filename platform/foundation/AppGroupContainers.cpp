/*
 * Maps a group identifier to a directory under AppGroups in the device root. Lookup and creation
 * both check the identifier first and build the path with the same helper, so a lookup finds the
 * directory that install made.
 */
#include "platform/foundation/AppGroupContainers.h"

#include "platform/foundation/Environment.h"

namespace platform {

AppGroupContainers AppGroupContainers::current() {
  const Environment& environment = Environment::current();
  return AppGroupContainers(*environment.fs, environment.deviceRoot);
}

bool AppGroupContainers::isValidIdentifier(std::string_view groupId) {
  if (groupId.empty() || groupId == "." || groupId == "..") return false;
  for (const char c : groupId) {
    // A slash would make the identifier span several path components, and a NUL would cut the name
    // short in C system calls.
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

Path AppGroupContainers::pathFor(std::string_view groupId) const {
  return root_ / "AppGroups" / Path(groupId);
}

std::optional<Path> AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier(
    std::string_view groupId) {
  if (!isValidIdentifier(groupId)) return std::nullopt;
  Path container = pathFor(groupId);
  if (!fs_.isDirectory(container)) return std::nullopt;
  return container;
}

bool AppGroupContainers::install(std::string_view groupId) {
  if (!isValidIdentifier(groupId)) return false;
  return fs_.createDirectory(pathFor(groupId), /*withIntermediates=*/true, 0700);
}

}  // namespace platform

#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/FileSystem.h"

namespace platform {

// The App Group containers of the device: one directory per group under <root>/AppGroups, made
// when the device installs an extension that names the group.
class AppGroupContainers {
 public:
  AppGroupContainers(FileSystem& fs, Path deviceRoot) : fs_(fs), root_(std::move(deviceRoot)) {}

  // The containers of the installed environment's device, on its file system.
  static AppGroupContainers current();

  // The group's container, or nothing when the device has not made it (or the identifier could
  // not name a directory).
  std::optional<Path> containerURLForSecurityApplicationGroupIdentifier(std::string_view groupId);

  // Makes the group's container, private to its owner. False when it cannot be made.
  bool install(std::string_view groupId);

  // An identifier names exactly one directory under AppGroups: never a path or a dot name.
  static bool isValidIdentifier(std::string_view groupId);

 private:
  Path pathFor(std::string_view groupId) const;

  FileSystem& fs_;
  Path root_;
};

}  // namespace platform

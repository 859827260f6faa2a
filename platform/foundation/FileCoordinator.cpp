/*
 * Runs an accessor while holding a lock on the directory that contains the file, shared for
 * reading and exclusive for writing.
 */
#include "platform/foundation/FileCoordinator.h"

namespace platform {

bool FileCoordinator::coordinateReading(const Path& url, const Accessor& accessor) {
  return coordinate(url, LockKind::shared, accessor);
}

bool FileCoordinator::coordinateWriting(const Path& url, const Accessor& accessor) {
  return coordinate(url, LockKind::exclusive, accessor);
}

bool FileCoordinator::coordinate(const Path& url, LockKind kind, const Accessor& accessor) {
  const Path directory = url.has_parent_path() ? url.parent_path() : Path(".");
  // held has to stay in scope until the accessor returns. Without the lock, the accessor is not
  // run at all.
  const auto held = fs_.lock(directory, kind);
  if (!held) return false;
  accessor(url);
  return true;
}

}  // namespace platform

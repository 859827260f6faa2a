#pragma once

#include <functional>

#include "platform/foundation/FileSystem.h"

namespace platform {

// Orders reads and writes of one file across threads and processes: coordinated reads overlap
// each other, a coordinated write excludes every other coordinated read and write of files in the
// same directory, in this process and in any other.
//
// The lock is taken on the directory that holds the file, not on the file: files here are replaced
// by an atomic rename, and a lock on the old inode would guard nothing once it is renamed over.
// Accessors must not start another coordinated access of the same directory (it would wait for
// itself).
class FileCoordinator {
 public:
  using Accessor = std::function<void(const Path&)>;

  explicit FileCoordinator(FileSystem& fs) : fs_(fs) {}

  // Calls `accessor` once with the location to read, after other writers have finished. Returns
  // false, without calling it, when coordination fails.
  bool coordinateReading(const Path& url, const Accessor& accessor);
  // Calls `accessor` once with the location to write, exclusive of every other reader and writer.
  bool coordinateWriting(const Path& url, const Accessor& accessor);

 private:
  bool coordinate(const Path& url, LockKind kind, const Accessor& accessor);

  FileSystem& fs_;
};

}  // namespace platform

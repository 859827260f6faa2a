#pragma once

#include "platform/foundation/FileSystem.h"

namespace platform {

// The real file system through POSIX calls. Locks are flock(2) locks, which belong to one open
// file description: two threads of one process exclude each other as two processes do.
class PosixFileSystem final : public FileSystem {
 public:
  using FileSystem::readFile;
  std::optional<std::string> readFile(const Path& path, const ReadLimits& limits) override;
  std::unique_ptr<ReadableFile> openForReading(const Path& path, const ReadLimits& limits) override;
  std::unique_ptr<WritableFile> newWritableFile(const Path& path, unsigned mode, bool exclusive,
                                                Symlinks symlinks) override;
  bool rename(const Path& from, const Path& to) override;
  bool removeFile(const Path& path) override;
  bool syncDirectory(const Path& directory) override;
  bool createDirectory(const Path& path, bool withIntermediates, unsigned mode) override;
  bool fileExists(const Path& path) override;
  std::optional<FileStatus> status(const Path& path) override;
  bool isDirectory(const Path& path) override;
  bool isSymbolicLink(const Path& path) override;
  std::vector<std::string> listDirectory(const Path& directory) override;
  bool removeAll(const Path& path) override;
  std::unique_ptr<FileLock> lock(const Path& path, LockKind kind) override;
  // A random version-4 identifier from the kernel's random source.
  std::string uniqueName() override;
  // copy_file_range(2) where the file system copies ranges itself; refused (0 copied) elsewhere,
  // and for files of another file system object.
  std::optional<std::uint64_t> copyFileRange(ReadableFile& from, WritableFile& to,
                                             std::uint64_t bytes) override;
};

}  // namespace platform

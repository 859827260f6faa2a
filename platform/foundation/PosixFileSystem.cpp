#include "platform/foundation/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/foundation/HugePages.h"
#include "platform/foundation/UUID.h"

namespace platform {
namespace {

// Spare bytes left past the end of a file read, for parsers that load a whole block at a time.
constexpr std::size_t kReadPadding = 64;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports whether the close succeeded (a late write error shows up here).
  bool reset() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

std::chrono::nanoseconds sinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int openAtRetrying(int directory, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `path` with `flags`. Refusing symbolic links, neither the last component nor the directory
// that holds it may be one: the directory is opened without following a link and the file is
// opened relative to that descriptor, so a link swapped in between cannot redirect the open.
int openPath(const Path& path, int flags, Symlinks symlinks, mode_t mode = 0) {
  if (symlinks == Symlinks::follow) return openRetrying(path.c_str(), flags, mode);
  const Path parent = path.has_parent_path() ? path.parent_path() : Path(".");
  const Path name = path.filename();
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  FileDescriptor directory(openRetrying(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!directory.valid()) return -1;
  return openAtRetrying(directory.get(), name.c_str(), flags | O_NOFOLLOW, mode);
}

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}

  bool append(std::string_view data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_.get(), data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool sync() override { return ::fdatasync(fd_.get()) == 0; }
  bool predate(std::chrono::nanoseconds by) override {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    const std::chrono::nanoseconds stamp = sinceEpoch(now) - by;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(stamp);
    const timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(seconds.count()), static_cast<long>((stamp - seconds).count())}};
    return ::futimens(fd_.get(), times) == 0;
  }
  bool close() override { return fd_.reset(); }
  int descriptor() const { return fd_.get(); }

 private:
  FileDescriptor fd_;
};

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::uint64_t maxBytes) : fd_(fd), maxBytes_(maxBytes) {}

  std::optional<std::size_t> read(char* into, std::size_t room) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), into, room);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      used_ += static_cast<std::uint64_t>(n);
      if (used_ > maxBytes_) return std::nullopt;  // it grew past the bound while being read
      return static_cast<std::size_t>(n);
    }
  }

  // Passed over by the offset alone: the kernel reads none of it. As reads would, it stops at the
  // file's end, and fails where they would have gone past the bound.
  bool skip(std::uint64_t bytes) override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0 || info.st_size < 0) return false;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t at = std::min(size, used_ + std::min(bytes, size));
    if (at > maxBytes_) return false;
    if (::lseek(fd_.get(), static_cast<off_t>(at), SEEK_SET) < 0) return false;
    used_ = std::max(used_, at);
    return true;
  }

  // Up to `bytes` more appended to `out` by the kernel: how many before it stopped (the end, or a
  // pair of files it will not copy between), or nothing on a failure.
  std::optional<std::uint64_t> copyTo(int out, std::uint64_t bytes) {
    std::uint64_t copied = 0;
    while (copied < bytes) {
      const std::uint64_t left = std::min(bytes - copied, maxBytes_ - std::min(maxBytes_, used_));
      if (left == 0) break;  // at the read's bound: the caller's own read reports it
      const ssize_t n = ::copy_file_range(fd_.get(), nullptr, out, nullptr,
                                          static_cast<std::size_t>(std::min<std::uint64_t>(
                                              left, std::uint64_t{1} << 30)),
                                          0);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Refused for this pair (across file systems before 5.19 or after 5.19's limits, a file
        // system or kernel without it): nothing was copied by this call, so the rest can be.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EPERM) {
          break;
        }
        return std::nullopt;
      }
      if (n == 0) break;
      used_ += static_cast<std::uint64_t>(n);
      copied += static_cast<std::uint64_t>(n);
    }
    return copied;
  }

 private:
  FileDescriptor fd_;
  std::uint64_t maxBytes_;
  std::uint64_t used_ = 0;
};

// Opens `path` for reading as readFile accepts it: a regular file within the limits. -1 otherwise.
int openRegularFile(const Path& path, const ReadLimits& limits) {
  // Non-blocking so that opening a FIFO returns at once; it is then refused as not a regular file.
  FileDescriptor fd(openPath(path, O_RDONLY | O_NONBLOCK, limits.symlinks));
  if (!fd.valid()) return -1;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  if (static_cast<std::uint64_t>(info.st_size) > limits.maxBytes) return -1;
  return fd.release();
}

class FlockLock final : public FileLock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  // Closing the descriptor releases the flock.

 private:
  FileDescriptor fd_;
};

}  // namespace

std::optional<std::string> PosixFileSystem::readFile(const Path& path, const ReadLimits& limits) {
  // Non-blocking so that opening a FIFO returns at once; it is then refused as not a regular file.
  FileDescriptor fd(openPath(path, O_RDONLY | O_NONBLOCK, limits.symlinks));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > limits.maxBytes) return std::nullopt;
  // The size is a hint only: the file may grow or shrink while it is read.
  std::string data;
  std::size_t used = 0;
  std::size_t want = static_cast<std::size_t>(info.st_size);
  // Advised before the first touch: a large index is filled in huge pages, not 4 KiB faults.
  data.reserve(want + 1 + kReadPadding);
  HugePages::advise(data.data(), data.capacity());
  for (;;) {
    // Asking for one byte more than expected shows the end (a short read) without growing the
    // buffer when the size was right; the padding stays spare past the data.
    data.resize(used + want + 1 + kReadPadding);
    const ssize_t n = ::read(fd.get(), data.data() + used, want + 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    used += static_cast<std::size_t>(n);
    if (used > limits.maxBytes) return std::nullopt;  // it grew past the bound while being read
    if (n == 0 || static_cast<std::size_t>(n) < want + 1) {
      if (n == 0) break;
      // A short read is not the end on every file system: confirm with one more.
      want = 0;
      continue;
    }
    want = std::max<std::size_t>(want, 64 * 1024);  // it grew: read on in larger steps
  }
  data.resize(used);
  return data;
}

std::unique_ptr<ReadableFile> PosixFileSystem::openForReading(const Path& path,
                                                              const ReadLimits& limits) {
  const int fd = openRegularFile(path, limits);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixReadableFile>(fd, limits.maxBytes);
}

std::unique_ptr<WritableFile> PosixFileSystem::newWritableFile(const Path& path, unsigned mode,
                                                               bool exclusive, Symlinks symlinks) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0);
  const int fd = openPath(path, flags, symlinks, static_cast<mode_t>(mode));
  if (fd < 0) return nullptr;
  return std::make_unique<PosixWritableFile>(fd);
}

bool PosixFileSystem::rename(const Path& from, const Path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFileSystem::removeFile(const Path& path) { return ::unlink(path.c_str()) == 0; }

bool PosixFileSystem::syncDirectory(const Path& directory) {
  FileDescriptor fd(openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return false;
  return ::fsync(fd.get()) == 0;
}

bool PosixFileSystem::createDirectory(const Path& path, bool withIntermediates, unsigned mode) {
  if (withIntermediates && path.has_parent_path() && path.parent_path() != path) {
    const Path parent = path.parent_path();
    if (!isDirectory(parent) && !createDirectory(parent, true, mode)) return false;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  return errno == EEXIST && isDirectory(path);
}

bool PosixFileSystem::fileExists(const Path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool PosixFileSystem::isSymbolicLink(const Path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::optional<FileStatus> PosixFileSystem::status(const Path& path) {
  // The kernel stamps files from the same wall clock, so a change after this reading gets a time
  // no earlier than it, less the stamping clock's tick.
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStatus status;
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.modified = sinceEpoch(info.st_mtim);
  status.changed = sinceEpoch(info.st_ctim);
  status.takenAt = sinceEpoch(now);
  return status;
}

bool PosixFileSystem::isDirectory(const Path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> PosixFileSystem::listDirectory(const Path& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool PosixFileSystem::removeAll(const Path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error && !fileExists(path);
}

namespace {

// Whether the file system holding `fd` copies a range itself (sharing extents, or on the server),
// so that copy_file_range(2) costs less than reading and writing the bytes. Elsewhere the kernel
// copies through a pipe a few pages at a time: on ext4 here a 213 MB index took 167 ms so against
// 130 ms through a 1 MiB buffer.
bool copiesNatively(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  constexpr unsigned long kBtrfs = 0x9123683E;
  constexpr unsigned long kXfs = 0x58465342;
  constexpr unsigned long kNfs = 0x6969;
  constexpr unsigned long kCifs = 0xFF534D42;
  constexpr unsigned long kSmb2 = 0xFE534D42;
  const auto type = static_cast<unsigned long>(info.f_type);
  return type == kBtrfs || type == kXfs || type == kNfs || type == kCifs || type == kSmb2;
}

}  // namespace

std::optional<std::uint64_t> PosixFileSystem::copyFileRange(ReadableFile& from, WritableFile& to,
                                                            std::uint64_t bytes) {
  auto* source = dynamic_cast<PosixReadableFile*>(&from);
  auto* target = dynamic_cast<PosixWritableFile*>(&to);
  if (source == nullptr || target == nullptr || !copiesNatively(target->descriptor())) return 0;
  return source->copyTo(target->descriptor(), bytes);
}

std::string PosixFileSystem::uniqueName() {
  return UUIDSource::system().next().uuidString();
}

std::unique_ptr<FileLock> PosixFileSystem::lock(const Path& path, LockKind kind) {
  // Read-only opening works for files and directories alike, and flock needs no write access.
  const int fd = openRetrying(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  auto held = std::make_unique<FlockLock>(fd);
  const int operation = kind == LockKind::shared ? LOCK_SH : LOCK_EX;
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return nullptr;
  return held;
}

FileSystem& FileSystem::real() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace platform

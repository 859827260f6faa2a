#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"

namespace platform {

using Path = std::filesystem::path;

// A file being written. Every call reports success; after a failure the file's contents are
// unspecified and the caller should drop it.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool append(std::string_view data) = 0;
  // Forces the written bytes to stable storage.
  virtual bool sync() = 0;
  // Sets the file's modification time `by` before now, on the clock the file system stamps files
  // with; called once the last byte is written, since every write stamps the time again.
  virtual bool predate(std::chrono::nanoseconds by) = 0;
  virtual bool close() = 0;
};

// A file being read from its start, a piece at a time, so a reader holds only what it works on.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `room` bytes into `into`: how many were read (0 at the end), or none on a read
  // error or once more than the read's `maxBytes` has been read (the file grew past its bound).
  virtual std::optional<std::size_t> read(char* into, std::size_t room) = 0;
  // Moves on past the next `bytes` as reading them would, without handing them over, and where
  // the file allows without reading them: a reader after a small part that follows a large one
  // reads only the small one. False on a read error or past the read's `maxBytes`; past the end,
  // the next read gives 0.
  virtual bool skip(std::uint64_t bytes);
};

// Held while a lock is in force; destroying it releases the lock.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class LockKind { shared, exclusive };

// Whether a symbolic link may stand in for the file or for the directory that holds it. Refusing
// keeps a link planted inside a private directory from sending reads or writes elsewhere.
enum class Symlinks { follow, refuse };

// What a read accepts. Outside files can be anything: a FIFO that never ends, /dev/zero, a file of
// many gigabytes. Only regular files are read, and never more than `maxBytes`.
struct ReadLimits {
  // Enough for any settings file, pasteboard or image a person copies.
  static constexpr std::uint64_t kDefaultMaxBytes = std::uint64_t{256} << 20;

  std::uint64_t maxBytes = kDefaultMaxBytes;
  Symlinks symlinks = Symlinks::follow;
};

// What a file is and when it last changed: enough to tell whether it is still the file read before.
struct FileStatus {
  // The file itself. A file renamed over the path is another file, even with the same bytes.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  // Since the epoch, on the clock the file system stamps files with, at its granularity: two
  // changes within one tick of it leave the same times.
  std::chrono::nanoseconds modified{0};
  // Any change to the contents or to the file's attributes (permissions, owner, links).
  std::chrono::nanoseconds changed{0};
  // When this status was taken, on the same clock; read before the file was looked at, so a change
  // made after it is stamped no earlier than this time less one tick.
  std::chrono::nanoseconds takenAt{0};

  // Still the file `other` described, unchanged as far as the file system can tell.
  bool sameFileAs(const FileStatus& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified && changed == other.changed;
  }
  // Files are stamped at the file system's granularity (a kernel tick here, a second or two on
  // some file systems), so a file rewritten within one tick keeps its times, and a freed inode may
  // come back with a later file of the same size. A file whose last change is this far behind when
  // its status is taken is past all that: any later change is stamped with a later time, so an
  // unchanged status means unchanged bytes.
  bool settled() const { return takenAt - std::max(modified, changed) >= kSettledAfter; }
  // Whether an unchanged status will mean unchanged bytes from now on: the file was last written
  // (its modification time) a whole tick before this status was taken, so any later write, however
  // soon, is stamped with a later time. A change of the status alone (a rename, permissions) moves
  // only the change time, which is compared too. A file the writer predated by kSettledAfter
  // vouches for itself as soon as it is in place.
  bool vouchesForContents() const { return takenAt - modified >= kSettledAfter; }

  // The coarsest stamping tick of the file systems we write to, with room: FAT stamps every two
  // seconds, ext3 every second, ext4 and tmpfs at the kernel's coarse clock (4 ms measured here).
  static constexpr std::chrono::seconds kSettledAfter{2};
};

// Every file-system touch of the product goes through here, so tests can swap in a wrapper that
// fails one chosen call. Implementations are thread-safe.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole file, or nothing when it cannot be read, is not a regular file, is larger than
  // `limits.maxBytes`, or is (or sits in a directory that is) a symbolic link the limits refuse.
  // Opening never blocks on a FIFO. The string keeps some spare capacity past its end so parsers
  // that read a little beyond the data need no copy.
  virtual std::optional<std::string> readFile(const Path& path, const ReadLimits& limits) = 0;
  std::optional<std::string> readFile(const Path& path) { return readFile(path, ReadLimits{}); }
  // The same file opened for reading in pieces; null where readFile would give nothing for it
  // (from what opening shows: a file that grows past the bound fails its reads instead).
  virtual std::unique_ptr<ReadableFile> openForReading(const Path& path,
                                                       const ReadLimits& limits) = 0;

  // Creates or truncates `path` with permission bits `mode`; with `exclusive`, fails when it
  // already exists. With `Symlinks::refuse`, fails when `path` or the directory holding it is a
  // symbolic link. Null on failure.
  virtual std::unique_ptr<WritableFile> newWritableFile(const Path& path, unsigned mode,
                                                        bool exclusive, Symlinks symlinks) = 0;

  // Replaces `to` in one step, as seen by every other process.
  virtual bool rename(const Path& from, const Path& to) = 0;
  virtual bool removeFile(const Path& path) = 0;
  // Makes a rename or a new entry in `directory` durable.
  virtual bool syncDirectory(const Path& directory) = 0;
  // True when the directory exists afterwards (an existing one is no error).
  virtual bool createDirectory(const Path& path, bool withIntermediates, unsigned mode) = 0;
  virtual bool fileExists(const Path& path) = 0;
  // The status of the file `path` names, following symbolic links as a read does; nothing when it
  // cannot be looked at (missing, or a directory on the way that cannot be searched).
  virtual std::optional<FileStatus> status(const Path& path) = 0;
  virtual bool isDirectory(const Path& path) = 0;
  // True when `path` itself is a symbolic link (to anything, or to nothing).
  virtual bool isSymbolicLink(const Path& path) = 0;
  virtual std::vector<std::string> listDirectory(const Path& directory) = 0;
  // Removes a file or a directory tree; true when nothing is left at `path`.
  virtual bool removeAll(const Path& path) = 0;

  // Blocks until the lock on `path` (a file or a directory) is granted. The lock excludes holders
  // in this process and in every other one; shared locks overlap each other. Null on failure.
  virtual std::unique_ptr<FileLock> lock(const Path& path, LockKind kind) = 0;

  // A name no other writer, in this process or another, picks at the same time: for a temporary
  // written beside its target.
  virtual std::string uniqueName() = 0;

  // Appends up to `bytes` more of `from`, from where its reads have got to, to `to` inside the
  // kernel, so they never pass through this process: how many were copied before it stopped
  // (fewer at the end of `from`, or where the kernel refuses the pair: another file system, a file
  // system without the call), or nothing when the copy failed, after which `to` is to be dropped.
  // Both files come from this file system. By default nothing is copied: see appendCopy.
  virtual std::optional<std::uint64_t> copyFileRange(ReadableFile& from, WritableFile& to,
                                                     std::uint64_t bytes) {
    (void)from;
    (void)to;
    (void)bytes;
    return 0;
  }

  // The machine's file system. Lives for the whole process.
  static FileSystem& real();
};

// Forwards every call, so a test can override only the one it wants to fail or watch.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  using FileSystem::readFile;
  std::optional<std::string> readFile(const Path& p, const ReadLimits& limits) override {
    return target_.readFile(p, limits);
  }
  std::unique_ptr<ReadableFile> openForReading(const Path& p, const ReadLimits& limits) override {
    return target_.openForReading(p, limits);
  }
  std::unique_ptr<WritableFile> newWritableFile(const Path& p, unsigned mode, bool exclusive,
                                                Symlinks symlinks) override {
    return target_.newWritableFile(p, mode, exclusive, symlinks);
  }
  bool rename(const Path& from, const Path& to) override { return target_.rename(from, to); }
  bool removeFile(const Path& p) override { return target_.removeFile(p); }
  bool syncDirectory(const Path& d) override { return target_.syncDirectory(d); }
  bool createDirectory(const Path& p, bool withIntermediates, unsigned mode) override {
    return target_.createDirectory(p, withIntermediates, mode);
  }
  bool fileExists(const Path& p) override { return target_.fileExists(p); }
  std::optional<FileStatus> status(const Path& p) override { return target_.status(p); }
  bool isDirectory(const Path& p) override { return target_.isDirectory(p); }
  bool isSymbolicLink(const Path& p) override { return target_.isSymbolicLink(p); }
  std::vector<std::string> listDirectory(const Path& d) override { return target_.listDirectory(d); }
  bool removeAll(const Path& p) override { return target_.removeAll(p); }
  std::unique_ptr<FileLock> lock(const Path& p, LockKind kind) override {
    return target_.lock(p, kind);
  }
  std::string uniqueName() override { return target_.uniqueName(); }
  std::optional<std::uint64_t> copyFileRange(ReadableFile& from, WritableFile& to,
                                             std::uint64_t bytes) override {
    return target_.copyFileRange(from, to, bytes);
  }

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// The hidden temporaries written beside `path` while it is replaced: ".<name>." + unique + ".tmp".
std::string temporaryPrefix(const Path& path);
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Writes `data` so that every reader sees either the old file or the whole new one, and so that
// the new one survives a crash or power cut once this returns true: a temporary file in the same
// directory is written and synced, renamed over `path`, and the directory is synced. On failure
// the old file is left as it was and the temporary file is removed.
// With `Symlinks::refuse`, nothing is written when the directory is a symbolic link (the rename
// itself replaces a link at `path` rather than following it).
bool writeFileAtomically(FileSystem& fs, const Path& path, std::string_view data,
                         unsigned mode = 0600, Symlinks symlinks = Symlinks::follow);

// Appends exactly `bytes` of `from` (from where its reads have got to) to `to`: in the kernel where
// it copies (FileSystem::copyFileRange), the rest read and written here. False when `from` ends
// first or any step fails; `to` is then to be dropped.
bool appendCopy(FileSystem& fs, ReadableFile& from, WritableFile& to, std::uint64_t bytes);

// Writes `data` in place (create or truncate), without the atomic or durable steps.
bool writeFile(FileSystem& fs, const Path& path, std::string_view data, unsigned mode = 0600);

// Writes `data` as a new file that must not exist yet, following no symbolic link, and makes it
// durable (the file and its directory entry) before returning true. On failure the file is
// removed again. For files that a later record will name: the record must never outlive them.
bool writeNewFileDurably(FileSystem& fs, const Path& path, std::string_view data, unsigned mode);

// Renames a file that is there but cannot be read as what it should be (damaged, or larger than its
// readers take) out of the way, so that a new version never writes over it: to
// "<name>.unreadable-<UTC time of `now`>", with "-2", "-3", ... when that name is taken. Callers
// hold the exclusive coordinated write of `path`, so no other writer takes the name between the
// check and the rename. True once the rename is durable.
bool setAsideUnreadable(FileSystem& fs, const Path& path, Date now);

// Removes the temporaries that writeFileAtomically leaves beside `path` when its writer is killed.
// Only safe while no writer of `path` can be running: callers hold an exclusive coordinated write.
// Nothing is removed when the directory holding `path` is a symbolic link: its files are not ours.
void removeStaleTemporaries(FileSystem& fs, const Path& path);

}  // namespace platform

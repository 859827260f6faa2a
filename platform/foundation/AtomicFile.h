#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/FileSystem.h"

namespace platform {

// A new version of a file written a piece at a time, which replaces the old one only at `commit`:
// every reader sees the old file or the whole new one, and after `commit` answers true the new
// one survives a crash or power cut. The pieces go to a hidden temporary beside the file
// (".<name>.<unique>.tmp"), which is removed again unless committed.
class AtomicFile {
 public:
  // Null when the temporary cannot be made (with `Symlinks::refuse`, also when the directory is a
  // symbolic link; the rename itself replaces a link at `path` rather than following it).
  static std::unique_ptr<AtomicFile> begin(FileSystem& fs, const Path& path, unsigned mode = 0600,
                                           Symlinks symlinks = Symlinks::follow);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Whether a committed file must survive a power cut, or only replace the old one whole.
  enum class Durability { durable, replaceOnly };

  // False once any append has failed; later appends do nothing.
  bool append(std::string_view data);
  // Appends exactly `bytes` of `from`, from where its reads have got to, copied inside the kernel
  // where it can (appendCopy). False as append is.
  bool appendCopy(ReadableFile& from, std::uint64_t bytes);
  // Syncs the temporary, renames it over the file and syncs the directory. False, with the old
  // file left as it was, when any step or an earlier append failed. With `replaceOnly`, nothing is
  // synced: for a file its readers check, where a crash may leave the old one, none, or a torn one.
  bool commit(Durability durability = Durability::durable);
  // Commits durably, for a file whose readers tell it unchanged by its status (size and times).
  // Its modification time is first set FileStatus::kSettledAfter back, so that its status vouches
  // for its contents at once (FileStatus::vouchesForContents) and any write after it, within the
  // file system's tick or not, changes that status; the status is taken as the rename lands,
  // before the directory sync, into `landed` (left empty when it cannot be taken). A write by
  // another hand in between leaves a status that does not vouch.
  bool commit(std::optional<FileStatus>& landed);

 private:
  bool finish(Durability durability, std::optional<FileStatus>* landed);

  AtomicFile(FileSystem& fs, Path path, Path temporary, std::unique_ptr<WritableFile> file);

  FileSystem& fs_;
  Path path_;
  Path temporary_;
  std::unique_ptr<WritableFile> file_;
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace platform

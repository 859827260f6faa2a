/*
 * Writes to a temporary file and renames it over the target at commit. begin opens the temporary,
 * append remembers a failure in failed_, and either commit or the destructor finishes the file,
 * with done_ keeping the destructor from acting after a commit.
 */
#include "platform/foundation/AtomicFile.h"

namespace platform {
namespace {

// A bare file name has no parent path, so the current directory stands in.
Path directoryOf(const Path& path) { return path.has_parent_path() ? path.parent_path() : Path("."); }

}  // namespace

std::unique_ptr<AtomicFile> AtomicFile::begin(FileSystem& fs, const Path& path, unsigned mode,
                                              Symlinks symlinks) {
  // A unique hidden name beside the target: the rename must stay inside one file system, and two
  // writers of the same file must not share a temporary.
  Path temporary = directoryOf(path) / (temporaryPrefix(path) + fs.uniqueName() +
                                        std::string(kTemporarySuffix));
  auto file = fs.newWritableFile(temporary, mode, /*exclusive=*/true, symlinks);
  if (!file) return nullptr;
  return std::unique_ptr<AtomicFile>(
      new AtomicFile(fs, path, std::move(temporary), std::move(file)));
}

AtomicFile::AtomicFile(FileSystem& fs, Path path, Path temporary,
                       std::unique_ptr<WritableFile> file)
    : fs_(fs), path_(std::move(path)), temporary_(std::move(temporary)), file_(std::move(file)) {}

AtomicFile::~AtomicFile() {
  if (done_) return;
  file_->close();
  fs_.removeFile(temporary_);
}

bool AtomicFile::append(std::string_view data) {
  if (failed_ || done_) return false;
  if (!file_->append(data)) failed_ = true;
  return !failed_;
}

bool AtomicFile::commit(Durability durability) {
  if (done_) return false;
  done_ = true;
  const bool durable = durability == Durability::durable;
  // The sync has to precede the rename, or a crash could leave the target's name on data that
  // never reached the disk. The close below runs even when writing failed, so the file is not left
  // open.
  const bool written = !failed_ && (!durable || file_->sync());
  const bool closed = file_->close();
  if (!written || !closed || !fs_.rename(temporary_, path_)) {
    fs_.removeFile(temporary_);
    return false;
  }
  return !durable || fs_.syncDirectory(directoryOf(path_));
}

}  // namespace platform

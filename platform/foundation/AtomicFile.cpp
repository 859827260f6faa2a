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

bool AtomicFile::appendCopy(ReadableFile& from, std::uint64_t bytes) {
  if (failed_ || done_) return false;
  if (!platform::appendCopy(fs_, from, *file_, bytes)) failed_ = true;
  return !failed_;
}

bool AtomicFile::commit(Durability durability) {
  return finish(durability, nullptr);
}

bool AtomicFile::commit(std::optional<FileStatus>& landed) {
  landed.reset();
  return finish(Durability::durable, &landed);
}

bool AtomicFile::finish(Durability durability, std::optional<FileStatus>* landed) {
  if (done_) return false;
  done_ = true;
  const bool durable = durability == Durability::durable;
  const bool written = !failed_ && (!durable || file_->sync());
  // A file that could not be predated is still good; its status only fails to vouch for it.
  if (written && landed) file_->predate(FileStatus::kSettledAfter);
  const bool closed = file_->close();
  if (!written || !closed || !fs_.rename(temporary_, path_)) {
    fs_.removeFile(temporary_);
    return false;
  }
  // Before anything else: the directory sync takes milliseconds, and a write landing in them would
  // be part of a status taken after it.
  if (landed) *landed = fs_.status(path_);
  return !durable || fs_.syncDirectory(directoryOf(path_));
}

}  // namespace platform

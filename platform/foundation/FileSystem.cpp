#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UUID.h"

namespace platform {

bool writeFileAtomically(FileSystem& fs, const Path& path, std::string_view data, unsigned mode) {
  // A unique hidden name beside the target: the rename must stay inside one file system, and two
  // writers of the same file must not share a temporary.
  const Path directory = path.has_parent_path() ? path.parent_path() : Path(".");
  const Path temporary =
      directory / ("." + path.filename().string() + "." + UUIDSource::system().next().uuidString() +
                   ".tmp");
  auto file = fs.newWritableFile(temporary, mode, /*exclusive=*/true);
  if (!file) return false;
  const bool written = file->append(data) && file->sync();
  const bool closed = file->close();
  if (!written || !closed || !fs.rename(temporary, path)) {
    fs.removeFile(temporary);
    return false;
  }
  return fs.syncDirectory(directory);
}

bool writeFile(FileSystem& fs, const Path& path, std::string_view data, unsigned mode) {
  auto file = fs.newWritableFile(path, mode, /*exclusive=*/false);
  if (!file) return false;
  const bool written = file->append(data);
  return file->close() && written;
}

}  // namespace platform

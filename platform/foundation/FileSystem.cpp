/*
 * Builds multi-step file operations out of single FileSystem calls, so a wrapped FileSystem sees
 * each step and can fail it. Helpers stop at the first failed step, except that an opened file is
 * still closed. The steps that make a new name durable come last, after the data is written, and
 * act on the directory that directoryOf derives from the path.
 */
#include "platform/foundation/FileSystem.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/UtcFormat.h"

namespace platform {
namespace {

// A bare name such as "a.json" has an empty parent path, so "." stands for its directory.
Path directoryOf(const Path& path) { return path.has_parent_path() ? path.parent_path() : Path("."); }

}  // namespace

bool ReadableFile::skip(std::uint64_t bytes) {
  char piece[16 << 10];
  while (bytes > 0) {
    // The last piece is cut to what remains, so the next read starts exactly after the skipped
    // bytes: 40000 is read as at most 16384, 16384 and 7232.
    const auto got =
        read(piece, static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sizeof piece)));
    if (!got) return false;
    if (*got == 0) return true;
    bytes -= *got;
  }
  return true;
}

// Hidden, beside the target, unique per writer: ".index.json.<UUID>.tmp".
std::string temporaryPrefix(const Path& path) { return "." + path.filename().string() + "."; }

bool writeFileAtomically(FileSystem& fs, const Path& path, std::string_view data, unsigned mode,
                         Symlinks symlinks) {
  auto file = AtomicFile::begin(fs, path, mode, symlinks);
  return file && file->append(data) && file->commit();
}

bool appendCopy(FileSystem& fs, ReadableFile& from, WritableFile& to, std::uint64_t bytes) {
  const auto copied = fs.copyFileRange(from, to, bytes);
  // A count above `bytes` would make the unsigned subtraction below wrap to a huge remainder.
  if (!copied || *copied > bytes) return false;
  std::uint64_t left = bytes - *copied;
  if (left == 0) return true;
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)), '\0');
  while (left > 0) {
    const auto got = from.read(buffer.data(), static_cast<std::size_t>(
                                                   std::min<std::uint64_t>(left, buffer.size())));
    // Unlike in skip, an early end is a failure here, because the caller was promised exactly
    // `bytes`.
    if (!got || *got == 0) return false;
    if (!to.append(std::string_view(buffer.data(), *got))) return false;
    left -= *got;
  }
  return true;
}

bool writeFile(FileSystem& fs, const Path& path, std::string_view data, unsigned mode) {
  auto file = fs.newWritableFile(path, mode, /*exclusive=*/false, Symlinks::follow);
  if (!file) return false;
  const bool written = file->append(data);
  // Close comes first in the condition so that it runs even after a failed append.
  return file->close() && written;
}

bool writeNewFileDurably(FileSystem& fs, const Path& path, std::string_view data, unsigned mode) {
  auto file = fs.newWritableFile(path, mode, /*exclusive=*/true, Symlinks::refuse);
  if (!file) return false;
  const bool written = file->append(data) && file->sync();
  const bool closed = file->close();
  if (written && closed && fs.syncDirectory(directoryOf(path))) return true;
  // Reached only once the exclusive open has succeeded, so a file that already existed is never
  // removed.
  fs.removeFile(path);
  return false;
}

bool setAsideUnreadable(FileSystem& fs, const Path& path, Date now) {
  // A clock gone wrong still gets a name; the numbering below keeps it unique.
  const std::string base = path.filename().string() + ".unreadable-" +
                           formatUtc(now, "%Y%m%dT%H%M%SZ").value_or("undated");
  const Path directory = directoryOf(path);
  Path target = directory / base;
  for (int n = 2; fs.fileExists(target); ++n) target = directory / (base + "-" + std::to_string(n));
  return fs.rename(path, target) && fs.syncDirectory(directory);
}

void removeStaleTemporaries(FileSystem& fs, const Path& path) {
  const std::string prefix = temporaryPrefix(path);
  const Path directory = directoryOf(path);
  if (fs.isSymbolicLink(directory)) return;
  for (const std::string& name : fs.listDirectory(directory)) {
    // The length test keeps prefix and suffix from sharing a dot: for "a", ".a.tmp" (6 characters,
    // not over 3 + 4) stays, while ".a.x.tmp" (8) goes.
    if (name.size() > prefix.size() + kTemporarySuffix.size() && name.starts_with(prefix) &&
        name.ends_with(kTemporarySuffix)) {
      fs.removeFile(directory / name);
    }
  }
}

}  // namespace platform

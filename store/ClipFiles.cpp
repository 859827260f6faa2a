/*
 * Checks a name before joining it to the directory, then leaves the size limit and the refusal of
 * symbolic links to the file system's read.
 */
#include "store/ClipFiles.h"

namespace store {

bool ClipFiles::isBareFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return false;
  if (name == "." || name == "..") return false;
  // With no "/", the joined path cannot name anything below or beside the directory.
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> ClipFiles::read(platform::FileSystem& fs,
                                           const platform::Path& directory, std::string_view name,
                                           std::uint64_t maxBytes) {
  if (!isBareFileName(name)) return std::nullopt;
  return fs.readFile(directory / std::string(name),
                     platform::ReadLimits{maxBytes, platform::Symlinks::refuse});
}

}  // namespace store

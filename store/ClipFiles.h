#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/FileSystem.h"

namespace store {

// Reading the payload and thumbnail files a clip record names. Any process of the group can write
// the index, so a record's file names are outside input: only a bare name is joined to its
// directory, and a symbolic link in its place is not followed, so a record can never make a reader
// open anything outside Payloads and Thumbnails.
class ClipFiles {
 public:
  // The longest file name the file systems in use accept.
  static constexpr std::size_t kMaxNameBytes = 255;

  // Not empty, not "." or "..", no "/" and no NUL, at most kMaxNameBytes bytes.
  static bool isBareFileName(std::string_view name);

  // The whole file `name` in `directory`; none when the name is not bare, the file is missing,
  // unreadable, not a regular file or a link, or larger than `maxBytes` (refused from its size,
  // before anything is read).
  static std::optional<std::string> read(platform::FileSystem& fs, const platform::Path& directory,
                                         std::string_view name, std::uint64_t maxBytes);
  // The same file opened to be read in pieces; null where read would give nothing.
  static std::unique_ptr<platform::ReadableFile> open(platform::FileSystem& fs,
                                                      const platform::Path& directory,
                                                      std::string_view name,
                                                      std::uint64_t maxBytes);
  // Whether two files hold the same bytes, read a piece at a time; false when either cannot be
  // read.
  static bool sameBytes(platform::ReadableFile& a, platform::ReadableFile& b);
};

}  // namespace store

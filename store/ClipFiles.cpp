#include "store/ClipFiles.h"

#include <algorithm>
#include <vector>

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

std::unique_ptr<platform::ReadableFile> ClipFiles::open(platform::FileSystem& fs,
                                                        const platform::Path& directory,
                                                        std::string_view name,
                                                        std::uint64_t maxBytes) {
  if (!isBareFileName(name)) return nullptr;
  return fs.openForReading(directory / std::string(name),
                           platform::ReadLimits{maxBytes, platform::Symlinks::refuse});
}

namespace {

// Fills `into` as far as the file goes.
std::optional<std::size_t> readFull(platform::ReadableFile& file, char* into, std::size_t room) {
  std::size_t got = 0;
  while (got < room) {
    const auto n = file.read(into + got, room - got);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

}  // namespace

bool ClipFiles::sameBytes(platform::ReadableFile& a, platform::ReadableFile& b) {
  constexpr std::size_t kPiece = 64 << 10;
  std::vector<char> pieceA(kPiece);
  std::vector<char> pieceB(kPiece);
  for (;;) {
    const auto gotA = readFull(a, pieceA.data(), kPiece);
    const auto gotB = readFull(b, pieceB.data(), kPiece);
    if (!gotA || !gotB || *gotA != *gotB) return false;
    if (!std::equal(pieceA.begin(), pieceA.begin() + std::ptrdiff_t(*gotA), pieceB.begin())) {
      return false;
    }
    if (*gotA < kPiece) return true;
  }
}

}  // namespace store

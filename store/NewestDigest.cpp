#include "store/NewestDigest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/AtomicFile.h"
#include "store/ClipItemCoding.h"

namespace store {
namespace {

constexpr std::string_view kMagic = "tandrel-newest 1";
constexpr unsigned kFileMode = 0600;

// The header's numbers after the magic word: device, inode, size, modified, changed, body bytes.
using HeaderNumbers = std::array<std::uint64_t, 6>;

std::optional<HeaderNumbers> parseHeader(std::string_view line) {
  if (!line.starts_with(kMagic)) return std::nullopt;
  line.remove_prefix(kMagic.size());
  HeaderNumbers numbers{};
  for (std::uint64_t& number : numbers) {
    if (!line.starts_with(' ')) return std::nullopt;
    line.remove_prefix(1);
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (error != std::errc{}) return std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
  }
  if (!line.empty()) return std::nullopt;
  return numbers;
}

HeaderNumbers statusNumbers(const platform::FileStatus& index, std::uint64_t bodyBytes) {
  // Times before the epoch do not occur for files we write; stored as their bits, they still
  // compare exactly.
  return {index.device,
          index.inode,
          index.size,
          static_cast<std::uint64_t>(index.modified.count()),
          static_cast<std::uint64_t>(index.changed.count()),
          bodyBytes};
}

}  // namespace

NewestDigest::NewestDigest(platform::FileSystem& fs, platform::Path location)
    : fs_(fs), location_(std::move(location)) {}

std::optional<std::vector<ClipItem>> NewestDigest::read(const platform::FileStatus& index) const {
  // Sixty clips hold sixty texts, which a person may have made long: the index's own bound.
  auto bytes = fs_.readFile(location_, platform::ReadLimits{platform::ReadLimits::kDefaultMaxBytes,
                                                            platform::Symlinks::refuse});
  if (!bytes) return std::nullopt;
  const std::size_t lineEnd = bytes->find('\n');
  if (lineEnd == std::string::npos) return std::nullopt;
  const auto header = parseHeader(std::string_view(*bytes).substr(0, lineEnd));
  const std::size_t bodyBytes = bytes->size() - lineEnd - 1;
  if (!header || *header != statusNumbers(index, bodyBytes)) return std::nullopt;
  bytes->erase(0, lineEnd + 1);
  auto clips = decodeClipItems(std::move(*bytes));
  if (!clips || clips->size() > kClips) return std::nullopt;
  return clips;
}

bool NewestDigest::write(const platform::FileStatus& index,
                         std::span<const ClipItem> newest) const {
  // A status that could stay the same through a write of the same size names no one index.
  if (!index.vouchesForContents()) return false;
  const auto body = encodeClipItems(newest.first(std::min(newest.size(), kClips)));
  if (!body) return false;
  std::string header(kMagic);
  for (const std::uint64_t number : statusNumbers(index, body->size())) {
    header += ' ' + std::to_string(number);
  }
  header += '\n';
  auto file = platform::AtomicFile::begin(fs_, location_, kFileMode, platform::Symlinks::refuse);
  return file && file->append(header) && file->append(*body) &&
         file->commit(platform::AtomicFile::Durability::replaceOnly);
}

void NewestDigest::discard() const { fs_.removeFile(location_); }

void NewestDigest::removeStaleTemporaries() const {
  platform::removeStaleTemporaries(fs_, location_);
}

}  // namespace store

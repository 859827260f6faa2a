/*
 * Writes and reads a small file made of one header line and the encoded clips. `write` shortens
 * long texts, encodes the clips, builds the header from the index's status and the body's length,
 * and hands both to an AtomicFile. `read` goes the other way, and gives clips only when the
 * header's six numbers equal those computed from the status passed in and the body found. Both
 * directions share `statusNumbers`, so a change to its fields or their order changes the format.
 * No clips are held between calls.
 */
#include "store/NewestDigest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/UnicodeText.h"
#include "store/ClipItemCoding.h"

namespace store {
namespace {

constexpr std::string_view kMagic = "tandrel-newest 3";
constexpr unsigned kFileMode = 0600;

// The header's numbers after the magic word: device, inode, size, modified, changed, body bytes.
using HeaderNumbers = std::array<std::uint64_t, 6>;

struct Header {
  HeaderNumbers numbers{};
  std::uint64_t firstRecordBytes = 0;
  bool writtenWhole = false;
  std::vector<std::size_t> cut;  // ascending, each below kClips
};

// Takes one space and the decimal number after it off the front of `line`: " 12 7" gives 12 and
// leaves " 7". A sign, a second space or a number too large for 64 bits gives none.
std::optional<std::uint64_t> takeNumber(std::string_view& line) {
  if (!line.starts_with(' ')) return std::nullopt;
  line.remove_prefix(1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
  if (error != std::errc{}) return std::nullopt;
  line.remove_prefix(static_cast<std::size_t>(end - line.data()));
  return number;
}

std::optional<Header> parseHeader(std::string_view line) {
  // The space that takeNumber requires next keeps a longer number here, such as "tandrel-newest
  // 30", from passing as this format.
  if (!line.starts_with(kMagic)) return std::nullopt;
  line.remove_prefix(kMagic.size());
  Header header;
  for (std::uint64_t& number : header.numbers) {
    const auto taken = takeNumber(line);
    if (!taken) return std::nullopt;
    number = *taken;
  }
  const auto first = takeNumber(line);
  if (!first) return std::nullopt;
  header.firstRecordBytes = *first;
  const auto whole = takeNumber(line);
  if (!whole || *whole > 1) return std::nullopt;
  header.writtenWhole = *whole == 1;
  while (!line.empty()) {
    const auto taken = takeNumber(line);
    // Strictly ascending order also rules out duplicates: " 0 3" is accepted, " 3 3" and " 3 0"
    // are not.
    if (!taken || *taken >= NewestDigest::kClips ||
        (!header.cut.empty() && *taken <= header.cut.back())) {
      return std::nullopt;
    }
    header.cut.push_back(static_cast<std::size_t>(*taken));
  }
  return header;
}

// The order here is the order on disk, and `read` compares the whole array at once.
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

std::size_t NewestDigest::keptTextBytes(std::string_view text) {
  // A text already cut by an earlier digest fits this bound, so cutting it again leaves it
  // unchanged.
  if (text.size() <= kTextBytes) return text.size();
  // Only the start is looked at, with a few characters past the mark so that the boundaries
  // within it are the whole text's.
  constexpr std::size_t kContext = 64;
  return platform::UnicodeText::printingPrefixBytes(text.substr(0, kTextBytes + kContext),
                                                    static_cast<std::size_t>(-1), kTextBytes);
}

std::optional<NewestDigest::Clips> NewestDigest::read(const platform::FileStatus& index) const {
  // Sixty clips of at most kTextBytes of text each; the index's own bound covers anything else
  // they hold.
  auto bytes = fs_.readFile(location_, platform::ReadLimits{platform::ReadLimits::kDefaultMaxBytes,
                                                            platform::Symlinks::refuse});
  if (!bytes) return std::nullopt;
  const std::size_t lineEnd = bytes->find('\n');
  if (lineEnd == std::string::npos) return std::nullopt;
  const auto header = parseHeader(std::string_view(*bytes).substr(0, lineEnd));
  const std::size_t bodyBytes = bytes->size() - lineEnd - 1;
  // The body's length is among the numbers, so a file that lost its end is refused before any
  // decoding.
  if (!header || header->numbers != statusNumbers(index, bodyBytes)) return std::nullopt;
  // Dropping the header in place lets the same buffer go on to the decoder.
  bytes->erase(0, lineEnd + 1);
  auto clips = decodeClipItems(std::move(*bytes));
  if (!clips || clips->size() > kClips) return std::nullopt;
  Clips kept{std::move(*clips), {}, header->firstRecordBytes, header->writtenWhole};
  // Without a first clip there is no record to describe, so neither value may reach the caller.
  if (kept.items.empty()) {
    kept.firstRecordBytes = 0;
    kept.writtenWhole = false;
  }
  kept.cut.assign(kept.items.size(), false);
  for (const std::size_t n : header->cut) {
    // A mark for a clip that is absent or has no text contradicts the body, so the whole digest is
    // refused.
    if (n >= kept.items.size() || !kept.items[n].text) return std::nullopt;
    kept.cut[n] = true;
  }
  return kept;
}

bool NewestDigest::write(const platform::FileStatus& index, std::span<const ClipItem> newest,
                         std::uint64_t firstRecordBytes, bool writtenWhole,
                         const std::vector<bool>& alreadyCut) const {
  // A status that could stay the same through a write of the same size names no one index.
  if (!index.vouchesForContents()) return false;
  std::vector<ClipItem> kept;
  std::vector<std::size_t> cut;
  // Only texts longer than kTextBytes draw on this. With 1024 KiB to spend, texts of 700, 500 and
  // 300 KiB in that order give whole (324 left), cut, whole (24 left): one that doesn't fit does
  // not stop a later one that does.
  std::size_t wholeLeft = kWholeTextBytes;
  for (const ClipItem& clip : newest.first(std::min(newest.size(), kClips))) {
    ClipItem& copy = kept.emplace_back();
    // Copied field by field, so that a long text is never copied whole.
    copy.id = clip.id;
    // A field added to ClipItem has to be copied here too, or clips read from the digest will lack
    // it.
    copy.kind = clip.kind;
    copy.createdAt = clip.createdAt;
    copy.sourceApp = clip.sourceApp;
    copy.payloadFileName = clip.payloadFileName;
    copy.thumbnailFileName = clip.thumbnailFileName;
    copy.originalFileName = clip.originalFileName;
    copy.typeIdentifier = clip.typeIdentifier;
    copy.byteCount = clip.byteCount;
    const std::size_t n = kept.size() - 1;
    // Tested before the lengths: a text cut earlier is short enough to look whole, and its mark
    // would be lost.
    if (clip.text && n < alreadyCut.size() && alreadyCut[n]) {
      copy.text = clip.text->substr(0, keptTextBytes(*clip.text));
      cut.push_back(n);
    } else if (clip.text && clip.text->size() > kTextBytes && clip.text->size() <= wholeLeft) {
      wholeLeft -= clip.text->size();
      copy.text = clip.text;
    } else if (clip.text) {
      const std::size_t keptBytes = keptTextBytes(*clip.text);
      copy.text = clip.text->substr(0, keptBytes);
      // Marked only when bytes were really dropped; a text within kTextBytes comes through here
      // uncut.
      if (keptBytes < clip.text->size()) cut.push_back(n);
    }
  }
  // Encoded before the header is built, because the header states the body's length.
  const auto body = encodeClipItems(kept);
  if (!body) return false;
  std::string header(kMagic);
  for (const std::uint64_t number : statusNumbers(index, body->size())) {
    header += ' ' + std::to_string(number);
  }
  header += ' ' + std::to_string(newest.empty() ? 0 : firstRecordBytes);
  header += newest.empty() || !writtenWhole ? " 0" : " 1";
  // `cut` was filled in clip order, which gives the ascending order parseHeader insists on.
  for (const std::size_t n : cut) header += ' ' + std::to_string(n);
  header += '\n';
  auto file = platform::AtomicFile::begin(fs_, location_, kFileMode, platform::Symlinks::refuse);
  // The chain stops at the first failure, so a partly appended file is never committed.
  return file && file->append(header) && file->append(*body) &&
         file->commit(platform::AtomicFile::Durability::replaceOnly);
}

void NewestDigest::discard() const { fs_.removeFile(location_); }

void NewestDigest::removeStaleTemporaries() const {
  platform::removeStaleTemporaries(fs_, location_);
}

}  // namespace store

/*
 * Keeps the positions of an index's records in a file of their own and reads them back. In a
 * decoding pass, Builder::bytes queues the record starts found in the raw bytes, Builder::clip
 * pairs the oldest of them with the next decoded clip, and finish writes the places once both
 * sides agree. open checks the header against the index's status and gives a Reader standing at
 * the first entry. An insertion calls setAside first, then follow to carry the old entries over,
 * or putBack.
 */
#include "store/IndexPlaces.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/foundation/AtomicFile.h"
#include "store/RecordLetters.h"

namespace store {
namespace {

constexpr std::string_view kMagic = "tandrel-places 1";
constexpr unsigned kFileMode = 0600;
// Room for the longest line headerLine can make: 16 characters of magic and nine numbers of up to
// 20 digits, each after a space, come to 205.
constexpr std::size_t kMaxHeaderBytes = 256;
constexpr std::size_t kBufferEntries = 4096;

// The header's numbers after the magic word: device, inode, size, modified, changed, count, in
// order, the first record's createdAt as bits, written form.
using HeaderNumbers = std::array<std::uint64_t, 9>;

struct Header {
  HeaderNumbers numbers{};
  std::size_t bytes = 0;  // the line with its '\n'
};

// The order here is the file's format: namesIndex and summaryOf pick the numbers out by position.
// The date goes through as raw bits, so it comes back exactly.
HeaderNumbers numbersFor(const platform::FileStatus& index, const IndexPlaces::Summary& summary) {
  return {index.device,
          index.inode,
          index.size,
          static_cast<std::uint64_t>(index.modified.count()),
          static_cast<std::uint64_t>(index.changed.count()),
          summary.count,
          summary.inOrder ? 1u : 0u,
          std::bit_cast<std::uint64_t>(summary.firstCreatedAt),
          summary.writtenForm ? 1u : 0u};
}

bool namesIndex(const HeaderNumbers& numbers, const platform::FileStatus& index) {
  return numbers[0] == index.device && numbers[1] == index.inode && numbers[2] == index.size &&
         numbers[3] == static_cast<std::uint64_t>(index.modified.count()) &&
         numbers[4] == static_cast<std::uint64_t>(index.changed.count()) && numbers[6] <= 1 &&
         numbers[8] <= 1;
}

std::string headerLine(const HeaderNumbers& numbers) {
  std::string line(kMagic);
  for (const std::uint64_t number : numbers) line += ' ' + std::to_string(number);
  line += '\n';
  return line;
}

// The first line, read a byte at a time so that the file is left just past it.
std::optional<Header> readHeader(platform::ReadableFile& file) {
  std::string line;
  for (;;) {
    char c = 0;
    const auto got = file.read(&c, 1);
    if (!got || *got != 1 || line.size() >= kMaxHeaderBytes) return std::nullopt;
    if (c == '\n') break;
    line += c;
  }
  std::string_view rest(line);
  if (!rest.starts_with(kMagic)) return std::nullopt;
  rest.remove_prefix(kMagic.size());
  Header header;
  for (std::uint64_t& number : header.numbers) {
    if (!rest.starts_with(' ')) return std::nullopt;
    rest.remove_prefix(1);
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc{}) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  }
  if (!rest.empty()) return std::nullopt;
  header.bytes = line.size() + 1;
  return header;
}

IndexPlaces::Summary summaryOf(const HeaderNumbers& numbers) {
  return {numbers[5], numbers[6] == 1, std::bit_cast<double>(numbers[7]), numbers[8] == 1};
}

constexpr std::uint64_t kNotPlain = std::uint64_t{1} << 63;

// The low 63 bits hold the distance and the top bit marks a record that is not plain. A distance
// of 300 (0x12C) is stored as 2C 01 and six zero bytes; for a record that is not plain the last of
// these becomes 80.
void putEntry(std::string& out, std::uint64_t fromEnd, bool plain,
              const platform::UUID::Bytes& id) {
  char entry[IndexPlaces::kEntryBytes];
  const std::uint64_t word = fromEnd | (plain ? 0 : kNotPlain);
  for (std::size_t n = 0; n < 8; ++n) entry[n] = static_cast<char>((word >> (8 * n)) & 0xFF);
  std::memcpy(entry + 8, id.data(), id.size());
  out.append(entry, sizeof entry);
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

IndexPlaces::IndexPlaces(platform::FileSystem& fs, platform::Path location)
    : fs_(fs), location_(std::move(location)) {
  aside_ = location_;
  aside_ += ".aside";
}

std::unique_ptr<IndexPlaces::Reader> IndexPlaces::openAt(const platform::Path& path,
                                                         const platform::FileStatus& index) const {
  if (!index.vouchesForContents()) return nullptr;
  auto file = fs_.openForReading(
      path, platform::ReadLimits{platform::ReadLimits::kDefaultMaxBytes << 4,
                                 platform::Symlinks::refuse});
  if (!file) return nullptr;
  const auto header = readHeader(*file);
  if (!header || !namesIndex(header->numbers, index)) return nullptr;
  const Summary summary = summaryOf(header->numbers);
  // A torn file (a crash before its blocks reached the disk) is shorter or longer than it says.
  const auto own = fs_.status(path);
  // The count is bounded before it is multiplied: 2^61 entries of 24 bytes would wrap to 0 and
  // could match a file holding only a header.
  if (!own || summary.count > index.size ||
      own->size != header->bytes + summary.count * kEntryBytes) {
    return nullptr;
  }
  return std::make_unique<Reader>(std::move(file), summary, index.size);
}

std::unique_ptr<IndexPlaces::Reader> IndexPlaces::open(const platform::FileStatus& index) const {
  return openAt(location_, index);
}

// Because lastFromEnd_ starts at the index's size, the first entry must lie at least one byte into
// the index, past its '['.
IndexPlaces::Reader::Reader(std::unique_ptr<platform::ReadableFile> file, Summary summary,
                            std::uint64_t indexSize)
    : file_(std::move(file)),
      summary_(summary),
      indexSize_(indexSize),
      lastFromEnd_(indexSize),
      buffer_(kBufferEntries * kEntryBytes) {}

bool IndexPlaces::Reader::fill() {
  // Whole entries only: a short read's remainder is kept and topped up.
  std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
  end_ -= at_;
  at_ = 0;
  // One whole entry is enough to return. The file ending before that is a failure, because callers
  // ask only while the header's count says entries are still due.
  while (end_ < kEntryBytes) {
    const auto got = file_->read(buffer_.data() + end_, buffer_.size() - end_);
    if (!got || *got == 0) return false;
    end_ += *got;
  }
  return true;
}

std::optional<IndexPlaces::Entry> IndexPlaces::Reader::next() {
  if (failed_ || read_ == summary_.count) return std::nullopt;
  if (end_ - at_ < kEntryBytes && !fill()) {
    failed_ = true;
    return std::nullopt;
  }
  Entry entry;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data() + at_);
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (std::size_t n = 0; n < 8; ++n) word |= std::uint64_t{bytes[n]} << (8 * n);
  }
  entry.plain = (word & kNotPlain) == 0;
  entry.fromEnd = word & ~kNotPlain;
  std::memcpy(entry.id.data(), bytes + 8, entry.id.size());
  at_ += kEntryBytes;
  // Each record starts past the one before and leaves room for at least "{}" and the ']'.
  if (entry.fromEnd >= lastFromEnd_ || entry.fromEnd < 3) {
    failed_ = true;
    return std::nullopt;
  }
  lastFromEnd_ = entry.fromEnd;
  ++read_;
  return entry;
}

bool IndexPlaces::Reader::passPlain(Entry& entry, std::uint64_t fromEnd) {
  // The entries' bytes are looked at where they lie, and an id copied only for an entry kept: a
  // search passes over most of a history here.
  while (entry.plain && !failed_ && read_ < summary_.count) {
    if (end_ - at_ < kEntryBytes && !fill()) {
      failed_ = true;
      return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data() + at_);
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&word, bytes, sizeof word);
    } else {
      for (std::size_t n = 0; n < 8; ++n) word |= std::uint64_t{bytes[n]} << (8 * n);
    }
    const std::uint64_t following = word & ~kNotPlain;
    // The following entry starts nearer the end than `fromEnd`, so `entry`'s record reaches past
    // that point. at_ and read_ stay as they are, and next() will give the following entry. With
    // `fromEnd` 150 and entries at 300, 200 and 120, `entry` stops at 200.
    if (following < fromEnd) return true;
    if (following >= lastFromEnd_ || following < 3) {
      failed_ = true;
      return false;
    }
    lastFromEnd_ = following;
    ++read_;
    at_ += kEntryBytes;
    entry.fromEnd = following;
    entry.plain = (word & kNotPlain) == 0;
    std::memcpy(entry.id.data(), bytes + 8, entry.id.size());
  }
  return !failed_;
}

std::unique_ptr<IndexPlaces::Builder> IndexPlaces::build(std::uint64_t indexSize) const {
  platform::Path scratch = location_.parent_path() /
                           ("." + location_.filename().string() + "." + fs_.uniqueName() + ".tmp");
  auto file = fs_.newWritableFile(scratch, kFileMode, true, platform::Symlinks::refuse);
  if (!file) return nullptr;
  return std::make_unique<Builder>(fs_, location_, std::move(scratch), std::move(file), indexSize);
}

IndexPlaces::Builder::Builder(platform::FileSystem& fs, platform::Path location,
                              platform::Path scratch,
                              std::unique_ptr<platform::WritableFile> file,
                              std::uint64_t indexSize)
    : fs_(fs),
      location_(std::move(location)),
      scratch_(std::move(scratch)),
      file_(std::move(file)),
      indexSize_(indexSize) {}

// file_ is still set when finish did not get as far as closing it. The scratch is removed in
// either case, since a successful finish has copied its entries.
IndexPlaces::Builder::~Builder() {
  if (file_) file_->close();
  fs_.removeFile(scratch_);
}

// The parsing state lives in members, so a chunk may end anywhere, even inside an escape.
void IndexPlaces::Builder::bytes(const char* data, std::size_t size) {
  // Where each top-level element starts: the first byte that is not white space after the
  // array's '[' or a comma between its elements, read outside strings and nested values.
  for (std::size_t n = 0; n < size && !broken_; ++n, ++position_) {
    const char c = data[n];
    const auto byte = static_cast<unsigned char>(c);
    if (inString_) {
      // A \u escape or a character that upper-cases into ASCII (all inside strings) makes the
      // record being read not plain; the last bytes are kept, since a character may span reads.
      if (!starts_.empty() && starts_.back().plain) {
        const unsigned char seen[3] = {previous_[0], previous_[1], byte};
        if ((escaped_ && c == 'u') || RecordLetters::upperCasesToAscii(seen, 0, 3) ||
            RecordLetters::upperCasesToAscii(seen, 1, 3)) {
          starts_.back().plain = false;
        }
      }
      previous_[0] = previous_[1];
      previous_[1] = byte;
      // The byte after a backslash is passed over unexamined, so an escaped quote does not close
      // the string and an escaped backslash does not escape what follows it.
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      }
      continue;
    }
    if (awaitingStart_ && !isJsonSpace(c)) {
      awaitingStart_ = false;
      // In [{"a":1},{}], 12 bytes long, the starts are 1 and 9, which clip stores as 11 and 3. A
      // ']' here means no element follows. A record's own opening brace still goes through the
      // switch below and raises the depth to 2, so commas inside the record start nothing.
      if (c != ']') starts_.push_back({position_, true});
    }
    switch (c) {
      case '"': inString_ = true; break;
      case '{':
      case '[':
        if (++depth_ == 1) awaitingStart_ = true;
        break;
      case '}':
      case ']': --depth_; break;
      case ',':
        if (depth_ == 1) awaitingStart_ = true;
        break;
      default: break;
    }
  }
}

void IndexPlaces::Builder::clip(const ClipItem& item) {
  if (broken_) return;
  // The decoder lags the reads by a run or two, so its clips meet starts already found.
  if (starts_.empty() || starts_.front().at >= indexSize_) {
    broken_ = true;
    return;
  }
  const double at = item.createdAt.sinceReferenceDate;
  // The order is newest first, so a date later than the one before breaks it, while equal dates do
  // not. The first clip has nothing to be compared with.
  if (count_ == 0) {
    summary_.firstCreatedAt = at;
  } else if (at > last_) {
    summary_.inOrder = false;
  }
  last_ = at;
  putEntry(pending_, indexSize_ - starts_.front().at, starts_.front().plain, item.id.bytes());
  starts_.pop_front();
  ++count_;
  if (pending_.size() >= kBufferEntries * kEntryBytes && !flush()) broken_ = true;
}

bool IndexPlaces::Builder::flush() {
  const bool written = file_->append(pending_);
  pending_.clear();
  return written;
}

bool IndexPlaces::Builder::finish(const platform::FileStatus& index, bool writtenForm) {
  // Each byte must have been seen and each start met by a clip. The tests run left to right, so
  // the last entries are flushed before the file is closed, and a broken build flushes nothing
  // more.
  if (broken_ || !starts_.empty() || position_ != indexSize_ || index.size != indexSize_ ||
      !index.vouchesForContents() || !flush() || !file_->close()) {
    return false;
  }
  file_.reset();
  summary_.count = count_;
  summary_.writtenForm = writtenForm;
  const auto entries = fs_.openForReading(
      scratch_, platform::ReadLimits{count_ * kEntryBytes, platform::Symlinks::refuse});
  if (!entries) return false;
  // The header comes first in the file, but its count, order and first date are known only now.
  // That is why the entries waited in the scratch file and are copied in behind it.
  auto places =
      platform::AtomicFile::begin(fs_, location_, kFileMode, platform::Symlinks::refuse);
  return places && places->append(headerLine(numbersFor(index, summary_))) &&
         places->appendCopy(*entries, count_ * kEntryBytes) &&
         places->commit(platform::AtomicFile::Durability::replaceOnly);
}

void IndexPlaces::setAside() const {
  // When the rename fails, as when there are no places, an aside file from an earlier insertion is
  // removed so that putBack cannot bring it back.
  if (!fs_.rename(location_, aside_)) fs_.removeFile(aside_);
}

void IndexPlaces::putBack() const { fs_.rename(aside_, location_); }

void IndexPlaces::discard() const {
  fs_.removeFile(location_);
  fs_.removeFile(aside_);
}

// The old entries are copied without being decoded, since a distance from the end does not change
// when bytes are put in front. Reading the header leaves `old` at its first entry, where the copy
// begins.
void IndexPlaces::follow(const platform::FileStatus& before, const platform::FileStatus& landed,
                         const ClipItem& item, std::uint64_t recordBytes, bool plain) const {
  const auto old = fs_.openForReading(
      aside_, platform::ReadLimits{platform::ReadLimits::kDefaultMaxBytes << 4,
                                   platform::Symlinks::refuse});
  std::optional<Header> header;
  if (old) header = readHeader(*old);
  const auto own = fs_.status(aside_);
  const bool current = header && own && namesIndex(header->numbers, before) &&
                       before.vouchesForContents() &&
                       own->size == header->bytes + header->numbers[5] * kEntryBytes;
  if (!current || !landed.vouchesForContents()) {
    fs_.removeFile(aside_);
    return;
  }
  Summary summary = summaryOf(header->numbers);
  // '[' record ']' for an empty index, else '[' record ',' and the old index past its '['.
  const std::uint64_t expected =
      summary.count == 0 ? recordBytes + 2 : before.size + recordBytes + 1;
  if (landed.size != expected) {
    fs_.removeFile(aside_);
    return;
  }
  const double at = item.createdAt.sinceReferenceDate;
  // The new record goes first, so the order holds when it is no older than the previous first one.
  // A single record is in order whatever the old header said.
  if (summary.count > 0 && at < summary.firstCreatedAt) summary.inOrder = false;
  if (summary.count == 0) summary.inOrder = true;
  summary.firstCreatedAt = at;
  // Followed only where the digest vouched every old record in the writer's form, and the new one
  // is the writer's.
  summary.writtenForm = true;
  const std::uint64_t oldEntries = summary.count;
  summary.count += 1;
  std::string head = headerLine(numbersFor(landed, summary));
  // The new record starts at byte 1, hence the size less one: 620 in an index of 621. An old first
  // record 499 from the end now starts at 122, just past the comma, with its entry unchanged.
  putEntry(head, landed.size - 1, plain, item.id.bytes());
  auto places =
      platform::AtomicFile::begin(fs_, location_, kFileMode, platform::Symlinks::refuse);
  if (places && places->append(head) && places->appendCopy(*old, oldEntries * kEntryBytes)) {
    places->commit(platform::AtomicFile::Durability::replaceOnly);
  }
  fs_.removeFile(aside_);
}

void IndexPlaces::removeStaleTemporaries() const {
  platform::removeStaleTemporaries(fs_, location_);
  // During an insertion the aside file may be the only copy of the old places, so removing it then
  // would leave follow and putBack nothing to work from.
  fs_.removeFile(aside_);
}

}  // namespace store

#include "store/PlacedRecords.h"

#include <algorithm>
#include <cstring>

namespace store {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The element alone: the white space, the one comma or closing bracket, and the white space that
// follow it in the array are cut off.
std::string_view element(std::string_view text) {
  while (!text.empty() && isJsonSpace(text.back())) text.remove_suffix(1);
  if (!text.empty() && (text.back() == ',' || text.back() == ']')) text.remove_suffix(1);
  while (!text.empty() && isJsonSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

PlacedRecords::PlacedRecords(platform::ReadableFile& index, IndexPlaces::Reader& places)
    : index_(index), places_(places), size_(places.indexSize()), buffer_(kBufferBytes) {}

bool PlacedRecords::next() {
  if (failed_ || finished_) return false;
  if (!started_) {
    started_ = true;
    ahead_ = places_.next();
  }
  if (!ahead_) {
    if (places_.failed()) {
      failed_ = true;
      return false;
    }
    // Every record walked: the rest of the index must be there to its last byte.
    if (!readTo(size_, size_)) {
      failed_ = true;
      return false;
    }
    finished_ = true;
    return false;
  }
  entry_ = *ahead_;
  ahead_ = places_.next();
  if (!ahead_ && places_.failed()) {
    failed_ = true;
    return false;
  }
  from_ = size_ - entry_.fromEnd;
  to_ = ahead_ ? size_ - ahead_->fromEnd : size_;
  textRead_ = false;
  text_ = {};
  return true;
}

bool PlacedRecords::skip(std::uint64_t count) {
  if (failed_ || finished_) return false;
  if (!started_) {
    started_ = true;
    ahead_ = places_.next();
  }
  for (; count > 0 && ahead_; --count) ahead_ = places_.next();
  if (!ahead_ && places_.failed()) failed_ = true;
  return !failed_;
}

bool PlacedRecords::readTo(std::uint64_t keep, std::uint64_t to) {
  // What lies before `keep` is not needed again: it is passed over, not moved.
  const auto drop = [&](std::uint64_t upTo) {
    if (upTo <= bufferAt_) return;
    const auto gone = static_cast<std::size_t>(std::min<std::uint64_t>(upTo - bufferAt_, held_));
    begin_ += gone;
    held_ -= gone;
    bufferAt_ += gone;
    if (held_ == 0) begin_ = 0;
  };
  drop(keep);
  while (bufferAt_ + held_ < to || (held_ == 0 && bufferAt_ < keep)) {
    if (begin_ + held_ == buffer_.size()) {
      if (begin_ == 0) return false;  // the caller reads a longer record apart
      std::memmove(buffer_.data(), buffer_.data() + begin_, held_);
      begin_ = 0;
    }
    const auto got =
        index_.read(buffer_.data() + begin_ + held_, buffer_.size() - begin_ - held_);
    if (!got || *got == 0) return false;
    held_ += *got;
    drop(keep);
  }
  return true;
}

std::string_view PlacedRecords::text() {
  if (textRead_ || failed_) return text_;
  textRead_ = true;
  const std::uint64_t length = to_ - from_;
  if (length <= buffer_.size()) {
    if (!readTo(from_, to_)) {
      failed_ = true;
      return text_ = {};
    }
    text_ = element(std::string_view(buffer_.data() + begin_ + (from_ - bufferAt_),
                                     static_cast<std::size_t>(length)));
    return text_;
  }
  // Longer than the buffer: gathered apart, as the streamed parser holds such a record whole too.
  if (!readTo(from_, from_)) {
    failed_ = true;
    return text_ = {};
  }
  long_.clear();
  long_.reserve(static_cast<std::size_t>(length));
  const std::size_t have = std::min<std::size_t>(held_, static_cast<std::size_t>(length));
  long_.append(buffer_.data() + begin_, have);
  bufferAt_ += have;
  held_ = 0;
  begin_ = 0;
  while (long_.size() < length) {
    const std::size_t want = std::min<std::size_t>(buffer_.size(), length - long_.size());
    const auto got = index_.read(buffer_.data(), want);
    if (!got || *got == 0) {
      failed_ = true;
      return text_ = {};
    }
    long_.append(buffer_.data(), *got);
    bufferAt_ += *got;
  }
  text_ = element(long_);
  return text_;
}

std::optional<std::string> PlacedRecords::read(platform::ReadableFile& index, std::uint64_t from,
                                               std::uint64_t to) {
  if (to <= from) return std::nullopt;
  std::vector<char> buffer(std::min<std::uint64_t>(kBufferBytes, to));
  std::string record;
  record.reserve(static_cast<std::size_t>(to - from));
  for (std::uint64_t at = 0; at < to;) {
    const auto got = index.read(buffer.data(), static_cast<std::size_t>(
                                                   std::min<std::uint64_t>(buffer.size(), to - at)));
    if (!got || *got == 0) return std::nullopt;
    const std::uint64_t end = at + *got;
    if (end > from) {
      const std::uint64_t start = std::max(at, from);
      record.append(buffer.data() + (start - at), static_cast<std::size_t>(end - start));
    }
    at = end;
  }
  const std::string_view kept = element(record);
  record.resize(kept.size());
  return record;
}

}  // namespace store

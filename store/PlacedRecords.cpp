#include "store/PlacedRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isLetter(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool runAt(const char* at, std::string_view run) {
  for (std::size_t k = 0; k < run.size(); ++k) {
    if (asciiUpper(at[k]) != run[k]) return false;
  }
  return true;
}

#if defined(__x86_64__)
// Thirty-two starts at a time, stopping only where the run's first, second and last characters
// all stand (either case): two alone stop too often in ordinary words, each stop a mispredicted
// branch. From `at` on, as far as whole blocks go; where the run starts, or where the blocks ended.
__attribute__((target("avx2"))) std::size_t findRunWide(const char* data, std::size_t starts,
                                                        std::string_view run, std::size_t at,
                                                        bool& found) {
  const std::size_t last = run.size() - 1;
  const std::size_t second = run.size() > 2 ? 1 : 0;
  // A letter is met in either case by setting its lower-case bit first.
  const auto caseOf = [&](std::size_t k) {
    return static_cast<char>(isLetter(static_cast<unsigned char>(run[k])) ? 0x20 : 0);
  };
  const auto wanted = [&](std::size_t k) { return static_cast<char>(run[k] | caseOf(k)); };
  const __m256i caseFirst = _mm256_set1_epi8(caseOf(0));
  const __m256i wantFirst = _mm256_set1_epi8(wanted(0));
  const __m256i caseSecond = _mm256_set1_epi8(caseOf(second));
  const __m256i wantSecond = _mm256_set1_epi8(wanted(second));
  const __m256i caseFinal = _mm256_set1_epi8(caseOf(last));
  const __m256i wantFinal = _mm256_set1_epi8(wanted(last));
  for (; at + 32 <= starts; at += 32) {
    const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i seconds =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + second));
    const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + last));
    const __m256i both =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(heads, caseFirst), wantFirst),
                         _mm256_cmpeq_epi8(_mm256_or_si256(tails, caseFinal), wantFinal));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(
        both, _mm256_cmpeq_epi8(_mm256_or_si256(seconds, caseSecond), wantSecond))));
    while (mask != 0) {
      const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(mask));
      if (runAt(data + start, run)) {
        found = true;
        return start;
      }
      mask &= mask - 1;
    }
  }
  found = false;
  return at;
}

// The same sixteen starts at a time, for a processor without the wide registers.
std::size_t findRunNarrow(const char* data, std::size_t starts, std::string_view run,
                          std::size_t at, bool& found) {
  const std::size_t last = run.size() - 1;
  const std::size_t second = run.size() > 2 ? 1 : 0;
  const auto caseOf = [&](std::size_t k) {
    return static_cast<char>(isLetter(static_cast<unsigned char>(run[k])) ? 0x20 : 0);
  };
  const auto wanted = [&](std::size_t k) { return static_cast<char>(run[k] | caseOf(k)); };
  const __m128i caseFirst = _mm_set1_epi8(caseOf(0));
  const __m128i wantFirst = _mm_set1_epi8(wanted(0));
  const __m128i caseSecond = _mm_set1_epi8(caseOf(second));
  const __m128i wantSecond = _mm_set1_epi8(wanted(second));
  const __m128i caseFinal = _mm_set1_epi8(caseOf(last));
  const __m128i wantFinal = _mm_set1_epi8(wanted(last));
  for (; at + 16 <= starts; at += 16) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + second));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + last));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(heads, caseFirst), wantFirst),
                                       _mm_cmpeq_epi8(_mm_or_si128(tails, caseFinal), wantFinal));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(both, _mm_cmpeq_epi8(_mm_or_si128(seconds, caseSecond), wantSecond))));
    while (mask != 0) {
      const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(mask));
      if (runAt(data + start, run)) {
        found = true;
        return start;
      }
      mask &= mask - 1;
    }
  }
  found = false;
  return at;
}

bool hasWideBlocks() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Where in the `size` bytes at `data` the upper-case `run` first starts, met in either case, with
// all of it inside; npos for nowhere.
std::size_t findRun(const char* data, std::size_t size, std::string_view run) {
  if (run.empty() || size < run.size()) return std::string_view::npos;
  const std::size_t starts = size - (run.size() - 1);  // the places the run can start
  std::size_t at = 0;
#if defined(__x86_64__)
  bool found = false;
  at = hasWideBlocks() ? findRunWide(data, starts, run, at, found)
                       : findRunNarrow(data, starts, run, at, found);
  if (found) return at;
#endif
  for (; at < starts; ++at) {
    if (runAt(data + at, run)) return at;
  }
  return std::string_view::npos;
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

bool PlacedRecords::nextHolding(std::string_view run) {
  while (next()) {
    if (run.empty() || !entry_.plain) return true;
    const auto holds = runIn(run);
    if (!holds) return false;
    if (*holds) return true;
    // No run starts before `scan_` from here on: the plain records that end by then are passed
    // by their entries alone.
    if (ahead_ && !places_.passPlain(*ahead_, size_ - std::min(scan_, size_))) {
      failed_ = true;
      return false;
    }
  }
  return false;
}

std::optional<bool> PlacedRecords::runIn(std::string_view run) {
  const std::uint64_t length = run.size();
  // A run found before this record was in an earlier one: the scan starts again here.
  if (scan_ < from_) {
    scan_ = from_;
    runAtScan_ = false;
  }
  for (;;) {
    if (runAtScan_) return scan_ < to_;
    if (scan_ >= to_) return false;
    if (scan_ + length > size_) {
      scan_ = size_;  // no room left for the run anywhere
      return false;
    }
    const std::uint64_t end = bufferAt_ + held_;
    // Bytes already passed over (a record read apart) cannot be scanned: the record is looked at.
    if (scan_ < bufferAt_) return true;
    if (scan_ + length > end) {
      // A record longer than the buffer is looked at whole by whoever asks for its text.
      if (scan_ + length - from_ > buffer_.size()) return true;
      if (!readTo(from_, scan_ + length)) {
        failed_ = true;
        return std::nullopt;
      }
      continue;
    }
    // The scan runs on to the buffer's end, past this record: the records after it that the run
    // does not start in are then passed by their entries alone.
    const auto span = static_cast<std::size_t>(end - scan_);
    const std::size_t found = findRun(buffer_.data() + begin_ + (scan_ - bufferAt_), span, run);
    if (found == std::string_view::npos) {
      scan_ = end - length + 1;
    } else {
      scan_ += found;
      runAtScan_ = true;
    }
  }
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

#include "store/WrittenRecord.h"

#if defined(__SSE2__)
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "store/ClipKind.h"
#include "store/JsonPlainRun.h"

namespace store {
namespace {

constexpr std::uint8_t kDigit = 1;
constexpr std::uint8_t kDash = 2;
// What each byte can be in an id: an upper-case hexadecimal digit, the dash, or neither (0).
constexpr auto kIdCharacter = [] {
  std::array<std::uint8_t, 256> table{};
  for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = kDigit;
  for (char c = 'A'; c <= 'F'; ++c) table[static_cast<unsigned char>(c)] = kDigit;
  table['-'] = kDash;
  return table;
}();

// What each character of an id must be.
constexpr auto kIdShape = [] {
  std::array<std::uint8_t, 36> shape{};
  for (std::size_t i = 0; i < shape.size(); ++i) {
    shape[i] = i == 8 || i == 13 || i == 18 || i == 23 ? kDash : kDigit;
  }
  return shape;
}();

// Reads the text of one record from the front, each step moving on only over what it accepts.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }

  // Sized at compile time, so that the comparison is made inline.
  template <std::size_t N>
  bool literal(const char (&expected)[N]) {
    constexpr std::size_t size = N - 1;
    if (text_.size() - at_ < size) return false;
    const char* const p = text_.data() + at_;
    // Eight bytes at a time, out of the first that differ (most often the second).
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t have = 0;
      std::uint64_t want = 0;
      std::memcpy(&have, p + i, 8);
      std::memcpy(&want, expected + i, 8);
      if (have != want) return false;
    }
    for (; i < size; ++i) {
      if (p[i] != expected[i]) return false;
    }
    at_ += size;
    return true;
  }

  // An id as the writer spells it: 8-4-4-4-12 upper-case hexadecimal digits. Without a branch a
  // character: ids are random, and the branches were most of the time a record took.
  bool id() {
    if (text_.size() - at_ < 36) return false;
    unsigned bad = 0;
    for (std::size_t i = 0; i < 36; ++i) {
      bad |= kIdCharacter[static_cast<unsigned char>(text_[at_ + i])] ^ kIdShape[i];
    }
    at_ += 36;
    return bad == 0;
  }

  // A string's content up to and over its closing quote, in the writer's escapes only.
  bool stringBody() {
    const char* p = text_.data() + at_;
    const char* const end = text_.data() + text_.size();
    for (;;) {
      p = coding::plainRun(p, end);
      if (p == end) return false;
      if (*p == '"') break;
      if (*p != '\\' || end - p < 2) return false;  // a raw control character
      const int escaped = escapeLength(p + 1, end);
      if (escaped == 0) return false;
      p += 1 + escaped;
    }
    at_ = static_cast<std::size_t>(p + 1 - text_.data());
    return true;
  }

  // The bytes up to `stop` (not taken), found within `most` of them.
  std::optional<std::string_view> until(char stop, std::size_t most) {
    std::size_t found = text_.substr(at_, most + 1).find(stop);
    if (found == std::string_view::npos) return std::nullopt;
    found += at_;
    const std::string_view token = text_.substr(at_, found - at_);
    at_ = found;
    return token;
  }

 private:
  // How many bytes after the backslash make one escape the writer would write; 0 for any other.
  // It has a short escape for five control characters and writes the rest as \u00XX in upper case;
  // '/' and everything from 0x20 up but the quote and the backslash go unescaped.
  static int escapeLength(const char* p, const char* end) {
    switch (*p) {
      case '"': case '\\': case 'b': case 't': case 'n': case 'f': case 'r': return 1;
      case 'u': break;
      default: return 0;
    }
    if (end - p < 5 || p[1] != '0' || p[2] != '0' || (p[3] != '0' && p[3] != '1')) return 0;
    const char low = p[4];
    int value = 0;
    if (low >= '0' && low <= '9') {
      value = low - '0';
    } else if (low >= 'A' && low <= 'F') {
      value = low - 'A' + 10;
    } else {
      return 0;
    }
    value += (p[3] - '0') * 16;
    const bool hasShortForm = value == 0x08 || value == 0x09 || value == 0x0A || value == 0x0C ||
                              value == 0x0D;
    return hasShortForm ? 0 : 5;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

template <typename T>
bool parseWhole(std::string_view text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

char* writeCreatedAt(double seconds, char (&out)[kCreatedAtChars]) {
  if (!std::isfinite(seconds)) return nullptr;
  auto printed = std::fabs(seconds) < 0x1p63
                     ? std::to_chars(out, out + kCreatedAtChars, seconds)
                     : std::to_chars(out, out + kCreatedAtChars, seconds,
                                     std::chars_format::scientific);
  if (printed.ec != std::errc()) return nullptr;
  // "-0" would read back as the integer 0 and lose its sign.
  if (seconds == 0 && std::signbit(seconds)) return std::copy_n("-0.0", 4, out);
  return printed.ptr;
}

std::optional<WrittenRecord> matchWrittenRecord(std::string_view text) {
  Cursor cursor(text);
  if (!cursor.literal("{\"id\":\"") || !cursor.id() || !cursor.literal("\",\"kind\":\"")) {
    return std::nullopt;
  }
  const auto kind = cursor.until('"', 16);
  if (!kind || !clipKindFromRawValue(*kind) || !cursor.literal("\",\"createdAt\":")) {
    return std::nullopt;
  }
  WrittenRecord record;
  const auto createdAt = cursor.until(',', kCreatedAtChars - 1);
  if (!createdAt || !parseWhole(*createdAt, record.createdAt)) {
    return std::nullopt;
  }
  char written[kCreatedAtChars];
  const char* const end = writeCreatedAt(record.createdAt, written);
  if (!end || std::string_view(written, static_cast<std::size_t>(end - written)) != *createdAt) {
    return std::nullopt;
  }
  // The optional strings, each there or not, in field order.
  const auto optional = [&cursor](const auto& key) {
    return !cursor.literal(key) || cursor.stringBody();
  };
  if (!optional(",\"sourceApp\":\"") || !optional(",\"text\":\"") ||
      !optional(",\"payloadFileName\":\"") || !optional(",\"thumbnailFileName\":\"") ||
      !optional(",\"originalFileName\":\"") || !optional(",\"typeIdentifier\":\"")) {
    return std::nullopt;
  }
  if (!cursor.literal(",\"byteCount\":")) return std::nullopt;
  const auto bytes = cursor.until('}', 20);
  std::int64_t count = 0;
  if (!bytes || !parseWhole(*bytes, count)) return std::nullopt;
  char digits[24];
  const auto printed = std::to_chars(digits, digits + sizeof digits, count);
  if (std::string_view(digits, static_cast<std::size_t>(printed.ptr - digits)) != *bytes) {
    return std::nullopt;
  }
  record.length = cursor.at() + 1;
  return record;
}

}  // namespace store

/*
 * Turns 16-byte identifiers into 36-character hexadecimal text and back, and makes new random
 * ones. Parsing looks each digit up in a table built at compile time and rejects the whole text on
 * a misplaced hyphen or a bad digit. The random source keeps nothing between calls but a fallback
 * device, which a mutex guards because one source object serves the whole process.
 */
#include "platform/foundation/UUID.h"

#include <sys/random.h>

#include <array>
#include <mutex>
#include <random>

namespace platform {
namespace {

// Index reading parses one identifier per clip, so the digit lookup is a table.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
  std::array<std::int8_t, 256> table{};
  // -1 has every bit set, so a single bad digit still shows as a negative number after being ORed
  // with digits from 0 to 15.
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<std::int8_t>(10 + i);
    table['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}();

// char may be signed, so without the cast a byte of 0x80 or above could index before the table.
int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

class RandomUUIDSource final : public UUIDSource {
 public:
  UUID next() override {
    UUID::Bytes bytes{};
    fill(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
  }

 private:
  void fill(UUID::Bytes& bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
      // An error ends the loop even after a partial fill; the fallback then rewrites all 16 bytes.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == bytes.size()) return;
    // No getrandom (very old kernel or seccomp): fall back to the library's source.
    std::lock_guard lock(mutex_);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(fallback_());
  }

  std::mutex mutex_;
  std::random_device fallback_;
};

}  // namespace

std::optional<UUID> UUID::fromString(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
  // Where each byte's two digits start in the 8-4-4-4-12 form.
  static constexpr std::uint8_t kStarts[16] = {0,  2,  4,  6,  9,  11, 14, 16,
                                               19, 21, 24, 26, 28, 30, 32, 34};
  Bytes bytes{};
  int bad = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = hexValue(text[kStarts[i]]);
    const int lo = hexValue(text[kStarts[i] + 1u]);
    bad |= hi | lo;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (bad < 0) return std::nullopt;
  return UUID(bytes);
}

void UUID::writeString(std::array<char, 36>& out) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::size_t o = 0;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // The hyphens land at offsets 8, 13, 18 and 23, so 32 digits and 4 hyphens fill `out` exactly.
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = kDigits[bytes_[i] >> 4];
    out[o++] = kDigits[bytes_[i] & 0x0F];
  }
}

std::string UUID::uuidString() const {
  std::array<char, 36> text;
  writeString(text);
  return std::string(text.data(), text.size());
}

UUIDSource& UUIDSource::system() {
  static RandomUUIDSource source;
  return source;
}

}  // namespace platform

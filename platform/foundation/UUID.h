#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit identifier, written as 8-4-4-4-12 hexadecimal digits with hyphens.
class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr UUID() = default;
  explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

  // Accepts upper, lower or mixed case; nothing else (no braces, no missing hyphens).
  static std::optional<UUID> fromString(std::string_view text);

  // Upper-case 36-character form.
  std::string uuidString() const;
  // The same form written into `out`, for callers writing many identifiers without allocating.
  void writeString(std::array<char, 36>& out) const;
  const Bytes& bytes() const { return bytes_; }

  friend bool operator==(const UUID&, const UUID&) = default;

 private:
  Bytes bytes_{};
};

// Where new identifiers come from; tests hand out a known sequence instead.
class UUIDSource {
 public:
  virtual ~UUIDSource() = default;
  virtual UUID next() = 0;

  // Random version-4 identifiers from the kernel's random source. Thread-safe.
  static UUIDSource& system();
};

}  // namespace platform

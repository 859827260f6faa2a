/*
 * Scans JSON text once, stepping over strings, and builds a new text only when some integer
 * literal needs widening. Stretches up to the end of each such literal are copied whole, then ".0"
 * is added.
 */
#include "store/BigIntegerLiterals.h"

#include <charconv>
#include <cstdint>

namespace store {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A bare integer (optional minus, digits, nothing else) that no 64-bit integer holds.
bool isBigInteger(std::string_view token) {
  const std::string_view digits = token.substr(token.starts_with('-') ? 1 : 0);
  if (digits.empty()) return false;
  for (const char c : digits) {
    if (!isDigit(c)) return false;
  }
  const char* end = token.data() + token.size();
  std::int64_t asSigned = 0;
  if (std::from_chars(token.data(), end, asSigned).ec == std::errc()) return false;
  std::uint64_t asUnsigned = 0;
  // A negative that failed the signed read has no other type to fit. 18446744073709551615 still
  // fits unsigned; 18446744073709551616 does not.
  return token.starts_with('-') || std::from_chars(token.data(), end, asUnsigned).ec != std::errc();
}

}  // namespace

std::optional<std::string> widenBigIntegerLiterals(std::string_view json) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      for (++i; i < json.size() && json[i] != '"'; ++i) {
        // Skips the escaped character, so \" does not end the string.
        if (json[i] == '\\') ++i;
      }
      continue;
    }
    if (!isNumberChar(c)) continue;
    std::size_t end = i;
    while (end < json.size() && isNumberChar(json[end])) ++end;
    if (isBigInteger(json.substr(i, end - i))) {
      if (out.empty()) out.reserve(json.size() + 64);
      out.append(json, copied, end - copied);
      out += ".0";
      copied = end;
    }
    i = end - 1;
  }
  // A widened literal ends at index 1 or later, so 0 means none was found.
  if (copied == 0) return std::nullopt;
  out.append(json, copied);
  return out;
}

}  // namespace store

/*
 * Encodes bytes as Base64 and decodes them again. The encoder packs three bytes into 24 bits and
 * writes them as four 6-bit indexes into the alphabet; the decoder shifts indexes in and takes a
 * byte out whenever eight bits are held. The decode table is built from the same alphabet at
 * compile time, so the two directions agree.
 */
#include "platform/foundation/Base64.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecodeTable = makeDecodeTable();

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byteAt = [&](std::size_t n) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[n]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += kAlphabet[group >> 6 & 63];
    out += kAlphabet[group & 63];
  }
  // One byte left gives two characters and two "=": "M" is 0x4D, its indexes are 19 and 16, and
  // the result is "TQ==".
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    const std::uint32_t group = byteAt(i) << 16 | (left == 2 ? byteAt(i + 1) << 8 : 0);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += left == 2 ? kAlphabet[group >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(text[i])];
    // This also refuses a "=" before the stripped tail, as in "A=BC".
    if (value == kNotInAlphabet) return std::nullopt;
    // At most 6 bits are pending before this shift and 12 after it, so the mask drops only bits
    // already written out.
    bits = (bits << 6 | value) & 0xFFFFFF;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>(bits >> held & 0xFF);
    }
  }
  return out;
}

}  // namespace platform

#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace keyboard {

// The key size setting; it indexes the key metric tables.
enum class KeyboardKeySize { compact, regular, large };

inline constexpr std::array<KeyboardKeySize, 3> kAllKeyboardKeySizes{
    KeyboardKeySize::compact, KeyboardKeySize::regular, KeyboardKeySize::large};

constexpr std::string_view rawValue(KeyboardKeySize size) {
  switch (size) {
    case KeyboardKeySize::compact:
      return "compact";
    case KeyboardKeySize::regular:
      return "regular";
    case KeyboardKeySize::large:
      return "large";
  }
  return "";
}

// Exactly one of the raw values, letter case included.
constexpr std::optional<KeyboardKeySize> keySizeFromRawValue(std::string_view raw) {
  for (const KeyboardKeySize size : kAllKeyboardKeySizes) {
    if (rawValue(size) == raw) return size;
  }
  return std::nullopt;
}

}  // namespace keyboard

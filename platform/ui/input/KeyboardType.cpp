/*
 * Converts keyboard types to and from text through one name table, with decimal numbers for values
 * the table lacks, so every value survives a round trip.
 */
#include "platform/ui/input/KeyboardType.h"

#include <array>
#include <charconv>
#include <utility>

namespace platform {
namespace {

constexpr std::array<std::pair<std::string_view, KeyboardType>, 12> kNames{{
    {"default", KeyboardType::defaultType},
    {"asciiCapable", KeyboardType::asciiCapable},
    {"numbersAndPunctuation", KeyboardType::numbersAndPunctuation},
    {"url", KeyboardType::url},
    {"numberPad", KeyboardType::numberPad},
    {"phonePad", KeyboardType::phonePad},
    {"namePhonePad", KeyboardType::namePhonePad},
    {"emailAddress", KeyboardType::emailAddress},
    {"decimalPad", KeyboardType::decimalPad},
    {"twitter", KeyboardType::twitter},
    {"webSearch", KeyboardType::webSearch},
    {"asciiCapableNumberPad", KeyboardType::asciiCapableNumberPad},
}};

}  // namespace

std::optional<KeyboardType> keyboardTypeFromName(std::string_view name) {
  for (const auto& [known, type] : kNames) {
    if (known == name) return type;
  }
  std::int64_t raw = 0;
  const char* end = name.data() + name.size();
  const auto [ptr, ec] = std::from_chars(name.data(), end, raw);
  // The whole input must be a number: "12x" stops early, "+3" does not parse, and a value beyond
  // int64 sets ec.
  if (name.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  // There is no range check: "42" becomes a type without an enumerator, and "3" gives the same
  // type as "url".
  return static_cast<KeyboardType>(raw);
}

std::string keyboardTypeName(KeyboardType type) {
  for (const auto& [known, value] : kNames) {
    if (value == type) return std::string(known);
  }
  return std::to_string(static_cast<std::int64_t>(type));
}

}  // namespace platform

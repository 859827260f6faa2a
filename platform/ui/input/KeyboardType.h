#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The kind of keyboard a text field asks for. The raw values are the system's; a field may report
// a value newer than this list, so any int64 is a valid KeyboardType.
enum class KeyboardType : std::int64_t {
  defaultType = 0,
  asciiCapable = 1,
  numbersAndPunctuation = 2,
  url = 3,
  numberPad = 4,
  phonePad = 5,
  namePhonePad = 6,
  emailAddress = 7,
  decimalPad = 8,
  twitter = 9,
  webSearch = 10,
  asciiCapableNumberPad = 11,
};

// "default", "url", "emailAddress", ... by the names above (defaultType is "default"), or a raw
// number in decimal. None for anything else.
std::optional<KeyboardType> keyboardTypeFromName(std::string_view name);
// The name of a known type, else its raw number.
std::string keyboardTypeName(KeyboardType type);

}  // namespace platform

/*
 * Turns text into a field type by trying the word none, then a number, then a name.
 */
#include "device/actions/FieldTypeText.h"

#include <cctype>
#include <cstdint>

#include "device/actions/ParseNumber.h"

namespace device {

std::optional<std::optional<platform::KeyboardType>> fieldTypeFromText(std::string_view text) {
  if (text == "none") return std::optional<platform::KeyboardType>();
  // 5000000000 overflows 32 bits and gives nothing here; the first-letter test below then refuses
  // it before any name lookup.
  if (const auto raw = parseNumber<std::int32_t>(text)) {
    return std::optional(static_cast<platform::KeyboardType>(*raw));
  }
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  if (const auto type = platform::keyboardTypeFromName(text)) return std::optional(*type);
  return std::nullopt;
}

}  // namespace device

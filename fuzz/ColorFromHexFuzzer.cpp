// The keyboard's colour settings are free text typed by the user. Six or eight hex digits (after
// trimming blanks and one "#") must give exactly their colour; anything that gives a colour must
// be hex digits of that length, at most signed the way the parser allows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TandrelKeyboard/KeyboardViewController.h"
#include "fuzz/support/FuzzCheck.h"
#include "platform/foundation/UnicodeText.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool allHex(std::string_view text) {
  for (const char c : text) {
    if (hexValue(c) < 0) return false;
  }
  return !text.empty();
}

double channel(std::string_view hex, std::size_t index) {
  return (hexValue(hex[2 * index]) * 16 + hexValue(hex[2 * index + 1])) / 255.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto color = keyboard::KeyboardViewController::colorFromHex(text);

  std::string_view body = platform::UnicodeText::trimWhitespaceAndNewlines(text);
  if (!body.empty() && body.front() == '#') body.remove_prefix(1);
  const bool lengthFits = body.size() == 6 || body.size() == 8;

  if (lengthFits && allHex(body)) {
    const platform::Color expected =
        body.size() == 6 ? platform::Color(channel(body, 0), channel(body, 1), channel(body, 2))
                         : platform::Color(channel(body, 0), channel(body, 1), channel(body, 2),
                                           channel(body, 3));
    FUZZ_CHECK(color == expected);
  }
  if (color) {
    std::string_view digits = body;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
      digits.remove_prefix(1);
    FUZZ_CHECK(lengthFits && allHex(digits));
  }
  return 0;
}

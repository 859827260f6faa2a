// The link detector on any text the pasteboard may hold, over the whole text the way capture asks
// (its length from UnicodeText) and over a range picked by the fuzz bytes: it never throws for a
// range inside the text, and a match lies inside the range and leads to an ASCII URL.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/support/FuzzCheck.h"
#include "platform/foundation/LinkDetector.h"
#include "platform/foundation/UnicodeText.h"

namespace {

void checkMatch(const std::optional<platform::LinkMatch>& match, std::size_t location,
                std::size_t length) {
  if (!match) return;
  FUZZ_CHECK(match->length > 0);
  FUZZ_CHECK(match->location >= location);
  FUZZ_CHECK(match->location + match->length <= location + length);
  FUZZ_CHECK(match->url.has_value());
  FUZZ_CHECK(match->url->find(':') != std::string::npos);
  for (const char c : *match->url) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto* detector =
      new platform::LinkDetector(*platform::LinkDetector::create(platform::FileSystem::real()));
  FuzzedDataProvider input(data, size);
  const auto start = input.ConsumeIntegral<std::uint16_t>();
  const auto span = input.ConsumeIntegral<std::uint16_t>();
  const std::string text = input.ConsumeRemainingBytesAsString();

  const std::size_t total = platform::UnicodeText::utf16Length(text);
  checkMatch(detector->firstMatch(text, 0, total), 0, total);

  const std::size_t location = total == 0 ? 0 : start % (total + 1);
  const std::size_t length = span % (total - location + 1);
  checkMatch(detector->firstMatch(text, location, length), location, length);
  return 0;
}

// PNG decoding of whatever a pasteboard or a payload file holds: a decoded image has the pixels
// its size says, and encodes again to a file that decodes to the very same pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/ImageLimits.h"
#include "platform/ui/images/PngCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!fuzzing::pngSmallEnough(bytes)) return 0;
  const auto image = platform::PngCodec::decode(bytes);
  if (!image) return 0;
  FUZZ_CHECK(image->pixels().size() == std::size_t{4} *
                                           static_cast<std::size_t>(image->pixelWidth()) *
                                           static_cast<std::size_t>(image->pixelHeight()));
  if (image->pixels().empty()) return 0;
  const auto encoded = platform::PngCodec::encode(*image);
  FUZZ_CHECK(encoded.has_value());
  const auto again = platform::PngCodec::decode(*encoded);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->pixelWidth() == image->pixelWidth() &&
             again->pixelHeight() == image->pixelHeight());
  FUZZ_CHECK(std::equal(again->pixels().begin(), again->pixels().end(), image->pixels().begin()));
  return 0;
}

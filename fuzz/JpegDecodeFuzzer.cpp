// JPEG decoding of whatever a pasteboard or a thumbnail file holds: a decoded image is opaque, has
// the pixels its size says, and encodes again to a file that decodes at the same size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/ImageLimits.h"
#include "platform/ui/images/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!fuzzing::jpegSmallEnough(bytes)) return 0;
  const auto image = platform::JpegCodec::decode(bytes);
  if (!image) return 0;
  FUZZ_CHECK(image->pixels().size() == std::size_t{4} *
                                           static_cast<std::size_t>(image->pixelWidth()) *
                                           static_cast<std::size_t>(image->pixelHeight()));
  FUZZ_CHECK(image->isOpaque());
  if (image->pixels().empty()) return 0;
  const auto encoded = platform::JpegCodec::encode(*image, 0.5);
  FUZZ_CHECK(encoded.has_value());
  const auto again = platform::JpegCodec::decode(*encoded);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->pixelWidth() == image->pixelWidth() &&
             again->pixelHeight() == image->pixelHeight());
  return 0;
}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/images/Image.h"

namespace platform {

// JPEG through libjpeg-turbo's TurboJPEG API.
class JpegCodec {
 public:
  // True when `data` starts with a JPEG start-of-image marker.
  static bool matches(std::string_view data);

  // An opaque RGBA image. None for corrupt or truncated data (libjpeg's warnings count as
  // failures, so a cut-off file is not shown half grey), for colour spaces that have no RGB
  // conversion (CMYK), and for images of more than `maxPixels` (at most Image::kMaxPixelCount),
  // checked from the header first. With `longerSideAtLeast`, decodes reduced by the largest of
  // the codec's own factors (1/2, 1/4, 1/8) that keeps at least that many pixels on the longer
  // side, and gives the image the reduction as its scale, so it keeps its size in points.
  static std::optional<Image> decode(std::string_view data,
                                     std::uint64_t maxPixels = Image::kMaxPixelCount,
                                     int longerSideAtLeast = 0);

  // width x height from the header; none when it does not read.
  static std::optional<std::uint64_t> declaredPixelCount(std::string_view data);

  // `quality` from 0 to 1 maps onto libjpeg's 1 to 100. Transparent and translucent pixels are
  // flattened onto white. None for an image without pixels.
  static std::optional<std::string> encode(const Image& image, double quality);
};

}  // namespace platform

#pragma once

#include <string>

#include "platform/ui/images/Image.h"

namespace bench_images {

// PNG encoding through libspng, which compresses with zlib: the alternative to the codec's
// lodepng + libdeflate route, kept here so the choice can be measured again.
class SpngZlibEncoder {
 public:
  // An opaque image as RGB with the sub filter at the given zlib level; empty on failure.
  static std::string encodeOpaque(const platform::Image& image, int zlibLevel);
};

}  // namespace bench_images

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/images/Image.h"

namespace bench_images {

// The yardstick: libpng used the way most programs use it, with its default settings (zlib level
// 6, adaptive row filters).
class LibpngPeer {
 public:
  // Rows exactly as the PNG stores them, with no conversion.
  struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 8;
    int colorType = 0;
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> rows;
  };

  static std::optional<Decoded> decode(std::string_view png);
  static std::string encode(const Decoded& image);
  // An opaque image as an RGB PNG at the default settings: the input the benchmark starts from.
  static std::string encodeOpaque(const platform::Image& image);
};

}  // namespace bench_images

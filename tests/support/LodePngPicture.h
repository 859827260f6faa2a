#pragma once

#include <lodepng.h>

#include <array>
#include <string>
#include <vector>

namespace testing_support {

// A PNG written by lodepng exactly as asked, for tests and benchmarks to decode again: the samples
// kept in the colour type and depth given (16-bit ones big-endian, as lodepng takes them), never
// converted to another, Adam7-interlaced when asked, with the palette's RGBA entries for a palette
// picture.
class LodePngPicture {
 public:
  using Palette = std::vector<std::array<unsigned char, 4>>;

  // The PNG's bytes; empty when lodepng refuses the samples.
  static std::string encode(const std::vector<unsigned char>& samples, unsigned width,
                            unsigned height, LodePNGColorType type, unsigned depth,
                            bool interlaced, const Palette& palette = {});
};

}  // namespace testing_support

#include "tests/support/LodePngPicture.h"

namespace testing_support {

std::string LodePngPicture::encode(const std::vector<unsigned char>& samples, unsigned width,
                                   unsigned height, LodePNGColorType type, unsigned depth,
                                   bool interlaced, const Palette& palette) {
  lodepng::State state;
  state.info_raw.colortype = type;
  state.info_raw.bitdepth = depth;
  state.info_png.color.colortype = type;
  state.info_png.color.bitdepth = depth;
  state.info_png.interlace_method = interlaced ? 1 : 0;
  // Left to itself lodepng picks the smallest colour type that holds the pixels, which would turn
  // the layout a test asks for into another.
  state.encoder.auto_convert = 0;
  for (const auto& entry : palette) {
    lodepng_palette_add(&state.info_png.color, entry[0], entry[1], entry[2], entry[3]);
    lodepng_palette_add(&state.info_raw, entry[0], entry[1], entry[2], entry[3]);
  }
  std::vector<unsigned char> png;
  if (lodepng::encode(png, samples, width, height, state) != 0) return {};
  return std::string(png.begin(), png.end());
}

}  // namespace testing_support

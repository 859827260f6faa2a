/*
 * Builds small RGBA images from a function of the coordinates or from a single colour, and reads
 * single pixels back as comparable, printable values.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "platform/ui/images/Image.h"

namespace image_tests {

struct Rgba {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    // The casts make the channels print as numbers; a std::uint8_t would be streamed as a
    // character.
    return out << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a)
               << ")";
  }
};

// An image whose pixel at (x, y) is `pixel(x, y)`.
inline platform::Image makeImage(int width, int height,
                                 const std::function<Rgba(int x, int y)>& pixel, double scale = 1) {
  // Filled row by row from y = 0, four bytes a pixel, the same order pixelAt relies on.
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t(width) * std::size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba p = pixel(x, y);
      rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
    }
  }
  return *platform::Image::fromPixels(width, height, std::move(rgba), scale);
}

inline platform::Image solidImage(int width, int height, Rgba colour, double scale = 1) {
  return makeImage(
      width, height, [&](int, int) { return colour; }, scale);
}

inline Rgba pixelAt(const platform::Image& image, int x, int y) {
  // In an image 4 pixels wide, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. The caller must keep x
  // and y inside the image.
  const std::uint8_t* p = image.pixels().data() + (std::size_t(y) * image.pixelWidth() + x) * 4;
  return Rgba{p[0], p[1], p[2], p[3]};
}

}  // namespace image_tests

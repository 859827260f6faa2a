#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/images/Image.h"

namespace platform {

// A drawing surface of whole pixels, starting fully transparent. It keeps colour premultiplied by
// alpha in floating point, so averaging never lets the colour of an invisible pixel bleed into
// its neighbours and several draws add up without rounding at each step.
class Canvas {
 public:
  Canvas(int pixelWidth, int pixelHeight);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }

  // Composites the whole of `image` over what is there (source-over), resampled by area averaging
  // into the rectangle at (x, y) of size width x height, in canvas pixels. Pixels the rectangle
  // only partly covers receive that part of the image; anything outside the canvas is clipped. An
  // empty or non-finite rectangle draws nothing.
  void draw(const Image& image, double x, double y, double width, double height);

  // The pixels as straight (not premultiplied) 8-bit RGBA, the layout Image keeps.
  std::vector<std::uint8_t> rgbaPixels() const;

 private:
  int width_;
  int height_;
  std::vector<float> premultiplied_;  // r, g, b, a per pixel, each 0 to 1
};

}  // namespace platform

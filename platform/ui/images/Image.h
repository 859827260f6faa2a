#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry/Rect.h"
#include "platform/ui/geometry/Size.h"

namespace platform {

// An immutable bitmap: 8-bit RGBA pixels, rows top to bottom with no padding, colour NOT
// premultiplied by alpha (so a PNG round trip is exact, even for nearly transparent pixels). Its
// size in points is its pixel size divided by its scale. Copies share the pixels, so passing an
// image around is cheap.
class Image {
 public:
  // No image of more pixels than this is decoded or made: a few bytes of header must not be able
  // to claim gigabytes.
  static constexpr std::uint64_t kMaxPixelCount = 100'000'000;

  // None when `rgba` is not exactly width x height x 4 bytes, a dimension is negative, the pixel
  // count is above the bound, or `scale` is not a positive finite number. Zero-sized images are
  // allowed; they just cannot be encoded.
  static std::optional<Image> fromPixels(int pixelWidth, int pixelHeight,
                                         std::vector<std::uint8_t> rgba, double scale = 1);

  // Decodes PNG or JPEG bytes (told apart by their signature) at scale 1. None for any other
  // format, for corrupt or truncated data, and for images above the pixel bound.
  static std::optional<Image> fromData(std::string_view data);
  // The same, refusing from the header any image of more than `maxPixels`: a reader that knows how
  // large its images should be need not hold a hostile file's claim of a hundred million pixels.
  // With `longerSideAtLeast`, a format that can decode reduced (JPEG) does so while keeping at
  // least that many pixels on the longer side; the image's scale is then the reduction, so its
  // size in points is the full image's (give or take a pixel of rounding).
  static std::optional<Image> fromData(std::string_view data, std::uint64_t maxPixels,
                                       int longerSideAtLeast = 0);
  // Whether `fromData(data, maxPixels)` would give an image, told in bounded memory: a PNG a row at
  // a time, a JPEG decoded at an eighth of each side (every coefficient still read and checked).
  static bool decodesWhole(std::string_view data, std::uint64_t maxPixels);
  // The number of pixels PNG or JPEG bytes declare in their header, read without decoding any:
  // none for another format or a header that does not read.
  static std::optional<std::uint64_t> declaredPixelCount(std::string_view data);

  Size size() const;
  double scale() const { return scale_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  std::span<const std::uint8_t> pixels() const { return *pixels_; }
  // True when every pixel has alpha 255.
  bool isOpaque() const;

  // Lossless PNG bytes; none when the image has no pixels or encoding fails.
  std::optional<std::string> pngRepresentation() const;
  // JPEG bytes at `quality` from 0 (smallest) to 1 (best); values outside are clamped. Transparent
  // parts are flattened onto white, as JPEG has no alpha. None when the image has no pixels or the
  // quality is not a number.
  std::optional<std::string> jpegRepresentation(double quality) const;

  // Draws the whole image scaled into `rect` of the image renderer that is running its actions on
  // this thread. Outside such actions there is nowhere to draw, and nothing happens.
  void drawInRect(const Rect& rect) const;

 private:
  Image(int width, int height, std::shared_ptr<const std::vector<std::uint8_t>> pixels,
        double scale);

  int width_;
  int height_;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
  double scale_;
};

}  // namespace platform

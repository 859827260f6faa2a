#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/images/Image.h"

namespace platform {

// PNG. Decoding uses libspng and turns every colour type and bit depth into 8-bit RGBA (a tRNS
// colour key becomes alpha). Encoding is lossless; lodepng writes the file and libdeflate
// compresses it, because neither libspng nor libpng can hand compression to anything but zlib,
// and zlib is the slow part (bench/images compares them).
class PngCodec {
 public:
  // The row filter applied before compression; `adaptive` picks one per row (slower).
  enum class Filter { none, sub, up, average, paeth, adaptive };

  // How the encoder trades time for size. The defaults are what image capture uses, chosen by
  // measurement on screenshot-sized images (bench/images, PngSettings/...).
  struct EncodeSettings {
    int compressionLevel = 1;  // libdeflate's 0 (store) to 12 (smallest)
    Filter filter = Filter::sub;
  };

  // True when `data` starts with the PNG signature.
  static bool matches(std::string_view data);

  // None for corrupt or truncated data and for images of more than `maxPixels` (at most
  // Image::kMaxPixelCount), which is checked from the header before any pixel memory is taken.
  static std::optional<Image> decode(std::string_view data,
                                     std::uint64_t maxPixels = Image::kMaxPixelCount);

  // width x height from the header; none when it does not read.
  static std::optional<std::uint64_t> declaredPixelCount(std::string_view data);

  // Whether `decode` would give an image, told holding one row at a time: a picture is checked
  // without its pixels ever being held whole.
  static bool decodesWhole(std::string_view data, std::uint64_t maxPixels = Image::kMaxPixelCount);

  // Whether two PNGs decode to the same pixels, told a row at a time, so that neither picture is
  // ever held decoded. None when it cannot be told that way: either is not a PNG, is interlaced,
  // or fails to decode before a difference is found.
  static std::optional<bool> samePixels(std::string_view a, std::string_view b);

  // An opaque image is written without its alpha channel (a quarter less to compress); decoding
  // gives the same pixels either way. None for an image without pixels.
  static std::optional<std::string> encode(const Image& image);
  static std::optional<std::string> encode(const Image& image, const EncodeSettings& settings);
};

}  // namespace platform

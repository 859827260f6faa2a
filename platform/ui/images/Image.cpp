/*
 * Validates and shares pixel buffers, and passes encoded bytes to the PNG or JPEG codec that
 * recognises them. The constructor is reached only through fromPixels, so the other methods can
 * rely on a buffer of exactly width x height x 4 bytes and a positive, finite scale. Drawing is
 * forwarded to the current renderer context, if there is one.
 */
#include "platform/ui/images/Image.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/images/ImageRendererContext.h"
#include "platform/ui/images/JpegCodec.h"
#include "platform/ui/images/PngCodec.h"

namespace platform {

std::optional<Image> Image::fromPixels(int pixelWidth, int pixelHeight,
                                       std::vector<std::uint8_t> rgba, double scale) {
  if (pixelWidth < 0 || pixelHeight < 0) return std::nullopt;
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  // Multiplied in 64 bits: 100,000 x 100,000 is 10,000,000,000, which would overflow an int before
  // the bound could reject it.
  const auto count = std::uint64_t(pixelWidth) * std::uint64_t(pixelHeight);
  if (count > kMaxPixelCount || rgba.size() != count * 4) return std::nullopt;
  return Image(pixelWidth, pixelHeight,
               std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)), scale);
}

std::optional<Image> Image::fromData(std::string_view data) {
  return fromData(data, kMaxPixelCount);
}

std::optional<Image> Image::fromData(std::string_view data, std::uint64_t maxPixels,
                                    int longerSideAtLeast) {
  // longerSideAtLeast is not passed on here, so a PNG is decoded without reduction.
  if (PngCodec::matches(data)) return PngCodec::decode(data, maxPixels);
  if (JpegCodec::matches(data)) return JpegCodec::decode(data, maxPixels, longerSideAtLeast);
  return std::nullopt;
}

bool Image::decodesWhole(std::string_view data, std::uint64_t maxPixels) {
  if (PngCodec::matches(data)) return PngCodec::decodesWhole(data, maxPixels);
  // Asking for just one pixel on the longer side lets the codec reduce as far as it can; the
  // decoded image is dropped and only success counts.
  return JpegCodec::matches(data) && JpegCodec::decode(data, maxPixels, 1).has_value();
}

std::optional<std::uint64_t> Image::declaredPixelCount(std::string_view data) {
  if (PngCodec::matches(data)) return PngCodec::declaredPixelCount(data);
  if (JpegCodec::matches(data)) return JpegCodec::declaredPixelCount(data);
  return std::nullopt;
}

Image::Image(int width, int height, std::shared_ptr<const std::vector<std::uint8_t>> pixels,
             double scale)
    : width_(width), height_(height), pixels_(std::move(pixels)), scale_(scale) {}

Size Image::size() const {
  return Size{width_ / scale_, height_ / scale_};
}

// Stops at the first row holding an alpha below 255, since one such value clears a bit of `all`
// for good: 255 & 254 is 254. An image without pixels counts as opaque.
bool Image::isOpaque() const {
  const std::vector<std::uint8_t>& px = *pixels_;
  // Alpha is every fourth byte; AND-ing them lets the loop run without an early exit per pixel.
  const std::size_t rowBytes = std::size_t(width_) * 4;
  for (std::size_t row = 0; row < std::size_t(height_); ++row) {
    std::uint8_t all = 255;
    const std::uint8_t* p = px.data() + row * rowBytes;
    for (std::size_t i = 3; i < rowBytes; i += 4) all &= p[i];
    if (all != 255) return false;
  }
  return true;
}

std::optional<std::string> Image::pngRepresentation() const {
  return PngCodec::encode(*this);
}

std::optional<std::string> Image::jpegRepresentation(double quality) const {
  // NaN compares false with both bounds, so clamp would let it through to the encoder.
  if (std::isnan(quality)) return std::nullopt;
  return JpegCodec::encode(*this, std::clamp(quality, 0.0, 1.0));
}

void Image::drawInRect(const Rect& rect) const {
  if (ImageRendererContext* context = ImageRendererContext::current()) {
    context->drawImage(*this, rect);
  }
}

}  // namespace platform

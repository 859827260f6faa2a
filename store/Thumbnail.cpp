/*
 * Scales a picture down to a thumbnail, or works out the thumbnail's pixel size from the
 * dimensions alone. Both functions compute the same scale, so a change to one must be made in the
 * other.
 */
#include "store/Thumbnail.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/images/ImageRenderer.h"

namespace store {

std::optional<platform::Image> makeThumbnail(const platform::Image& image, double maxSide) {
  const platform::Size size = image.size();
  if (!(size.width > 0 && size.height > 0)) return std::nullopt;
  // 4000 x 3000 with maxSide 200 gives 0.05, so 200 x 150; 100 x 50 would give 2, held to 1.
  const double scale = std::min(maxSide / std::max(size.width, size.height), 1.0);
  const platform::Size thumbnail{size.width * scale, size.height * scale};
  return platform::ImageRenderer(thumbnail).image([&](platform::ImageRendererContext&) {
    image.drawInRect(platform::Rect(0, 0, thumbnail.width, thumbnail.height));
  });
}

ThumbnailPixels thumbnailPixels(std::uint32_t width, std::uint32_t height, double maxSide,
                                double screenScale) {
  if (width == 0 || height == 0 || !(screenScale > 0)) return {};
  const double scale = std::min(maxSide / double(std::max(width, height)), 1.0);
  // Rounded as the image renderer rounds its size in points at the screen's scale.
  const long pixelsWide = std::lround(double(width) * scale * screenScale);
  const long pixelsHigh = std::lround(double(height) * scale * screenScale);
  // A thin picture can round away: 10000 x 10 at maxSide 200 and screenScale 2 is 0.4 pixels high.
  if (pixelsWide <= 0 || pixelsHigh <= 0) return {};
  return ThumbnailPixels{int(pixelsWide), int(pixelsHigh)};
}

}  // namespace store

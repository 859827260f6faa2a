#include "store/Thumbnail.h"

#include <algorithm>

#include "platform/ui/images/ImageRenderer.h"

namespace store {

std::optional<platform::Image> makeThumbnail(const platform::Image& image, double maxSide) {
  const platform::Size size = image.size();
  if (!(size.width > 0 && size.height > 0)) return std::nullopt;
  const double scale = std::min(maxSide / std::max(size.width, size.height), 1.0);
  const platform::Size thumbnail{size.width * scale, size.height * scale};
  return platform::ImageRenderer(thumbnail).image([&](platform::ImageRendererContext&) {
    image.drawInRect(platform::Rect(0, 0, thumbnail.width, thumbnail.height));
  });
}

}  // namespace store

#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/images/Image.h"

namespace store {

// `image` scaled down (never up) so its longer side is at most `maxSide` points, drawn at the
// screen's scale. None when the image has no width or no height.
std::optional<platform::Image> makeThumbnail(const platform::Image& image, double maxSide);

// The pixel size makeThumbnail gives a picture of `width` x `height` pixels at scale 1, drawn at
// `screenScale`: 0 x 0 when it would have no pixels.
struct ThumbnailPixels {
  int width = 0;
  int height = 0;
};
ThumbnailPixels thumbnailPixels(std::uint32_t width, std::uint32_t height, double maxSide,
                                double screenScale);

}  // namespace store

#pragma once

#include <optional>

#include "platform/ui/images/Image.h"

namespace store {

// `image` scaled down (never up) so its longer side is at most `maxSide` points, drawn at the
// screen's scale. None when the image has no width or no height.
std::optional<platform::Image> makeThumbnail(const platform::Image& image, double maxSide);

}  // namespace store

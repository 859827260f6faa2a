#pragma once

#include <functional>
#include <optional>

#include "platform/ui/geometry/Size.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/images/ImageRendererContext.h"
#include "platform/ui/images/ImageRendererFormat.h"

namespace platform {

// Makes new images of a fixed size in points by running drawing actions on a blank, transparent
// canvas. The canvas is round(points x scale) pixels on each side, so a 160 x 80 point renderer at
// scale 3 makes 480 x 240 pixel images.
class ImageRenderer {
 public:
  using Actions = std::function<void(ImageRendererContext&)>;

  // At the main screen's scale.
  explicit ImageRenderer(Size size);
  ImageRenderer(Size size, ImageRendererFormat format);

  Size size() const { return size_; }
  const ImageRendererFormat& format() const { return format_; }

  // Runs `actions` with the context current on this thread (nested renderers restore the outer
  // one afterwards) and answers what they drew. None when the size is negative or not finite, the
  // scale is not a positive finite number, or the canvas would exceed Image::kMaxPixelCount.
  std::optional<Image> image(const Actions& actions) const;

 private:
  Size size_;
  ImageRendererFormat format_;
};

}  // namespace platform

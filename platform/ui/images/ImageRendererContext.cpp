/*
 * Holds a pixel canvas and converts at a fixed scale: rectangles are multiplied by it on the way
 * in, sizes divided by it on the way out. The current context is a separate pointer that owns
 * nothing. Whoever sets it has to put the previous one back before the context is destroyed.
 */
#include "platform/ui/images/ImageRendererContext.h"

#include <utility>

namespace platform {
namespace {

// One per thread, so renderers on different threads do not see each other's context.
thread_local ImageRendererContext* currentContext = nullptr;

}  // namespace

ImageRendererContext::ImageRendererContext(int pixelWidth, int pixelHeight, double scale)
    : canvas_(pixelWidth, pixelHeight), scale_(scale) {}

Size ImageRendererContext::size() const {
  // Worked out from whole pixels, so it can differ from the size asked for: 10.1 points at scale 3
  // become 30 pixels, which is 10 points.
  return Size{canvas_.pixelWidth() / scale_, canvas_.pixelHeight() / scale_};
}

void ImageRendererContext::drawImage(const Image& image, const Rect& rect) {
  canvas_.draw(image, rect.origin.x * scale_, rect.origin.y * scale_, rect.size.width * scale_,
               rect.size.height * scale_);
}

Image ImageRendererContext::makeImage() const {
  // The canvas is already within the pixel bound and the scale is valid, so this cannot fail.
  return *Image::fromPixels(canvas_.pixelWidth(), canvas_.pixelHeight(), canvas_.rgbaPixels(),
                            scale_);
}

ImageRendererContext* ImageRendererContext::current() {
  return currentContext;
}

ImageRendererContext* ImageRendererContext::setCurrent(ImageRendererContext* context) {
  return std::exchange(currentContext, context);
}

}  // namespace platform

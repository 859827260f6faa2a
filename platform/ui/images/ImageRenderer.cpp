/*
 * Turns a size in points and a scale into a pixel canvas, runs the caller's actions on it and
 * hands back the picture. The scale, both sides and their product are checked before the context
 * is built, so a refused size runs no actions. The context lives on the stack and is current only
 * while image() runs.
 */
#include "platform/ui/images/ImageRenderer.h"

#include <cmath>

namespace platform {
namespace {

// Pixels along one side, or -1 when the side cannot be rendered.
long pixelCount(double points, double scale) {
  const double pixels = points * scale;
  // Tested before rounding, because lround has no defined result for a value out of range. It also
  // means -0.4 is refused, not rounded to 0.
  if (!std::isfinite(pixels) || pixels < 0 || pixels > double(Image::kMaxPixelCount)) return -1;
  return std::lround(pixels);
}

}  // namespace

ImageRenderer::ImageRenderer(Size size)
    : ImageRenderer(size, ImageRendererFormat::defaultFormat()) {}

ImageRenderer::ImageRenderer(Size size, ImageRendererFormat format)
    : size_(size), format_(format) {}

std::optional<Image> ImageRenderer::image(const Actions& actions) const {
  const double scale = format_.scale;
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  const long width = pixelCount(size_.width, scale);
  const long height = pixelCount(size_.height, scale);
  if (width < 0 || height < 0) return std::nullopt;
  if (std::uint64_t(width) * std::uint64_t(height) > Image::kMaxPixelCount) return std::nullopt;

  ImageRendererContext context(int(width), int(height), scale);
  // Declared after the context, so it is destroyed first: the previous context is back, even if
  // the actions throw, before this one dies.
  struct Restore {
    ImageRendererContext* previous;
    ~Restore() { ImageRendererContext::setCurrent(previous); }
  } restore{ImageRendererContext::setCurrent(&context)};
  if (actions) actions(context);
  return context.makeImage();
}

}  // namespace platform

#pragma once

#include "platform/ui/geometry/Rect.h"
#include "platform/ui/geometry/Size.h"
#include "platform/ui/images/Canvas.h"
#include "platform/ui/images/Image.h"

namespace platform {

// What an image renderer's actions draw into: a canvas seen in points at the renderer's scale.
// While the actions run it is also this thread's current context, which Image::drawInRect uses.
class ImageRendererContext {
 public:
  ImageRendererContext(int pixelWidth, int pixelHeight, double scale);
  ImageRendererContext(const ImageRendererContext&) = delete;
  ImageRendererContext& operator=(const ImageRendererContext&) = delete;

  double scale() const { return scale_; }
  // Canvas size in points.
  Size size() const;

  // Draws the whole image scaled into `rect` (points), area-averaged and composited over what is
  // already drawn.
  void drawImage(const Image& image, const Rect& rect);

  // What has been drawn, at the context's scale.
  Image makeImage() const;

  // The context whose actions are running on this thread, or null.
  static ImageRendererContext* current();
  // Makes `context` (possibly null) current on this thread; answers the one it replaces, for the
  // caller to put back.
  static ImageRendererContext* setCurrent(ImageRendererContext* context);

 private:
  Canvas canvas_;
  double scale_;
};

}  // namespace platform

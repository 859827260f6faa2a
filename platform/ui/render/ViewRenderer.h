#pragma once

#include <memory>
#include <optional>

#include "platform/ui/images/Image.h"
#include "platform/ui/look/Appearance.h"
#include "platform/ui/views/View.h"

namespace platform {

// Draws a view tree into an image, the way the screen would show it: each view's shadow,
// background and own content (a label's text, a button's image and title), then its subviews,
// later ones over earlier ones. Hidden views draw nothing, nor do their subviews; a view's alpha
// fades it together with its subviews; a view that clips to its bounds clips its content and
// subviews to its rounded bounds; a view's bounds origin moves its content (scrolling).
//
// Text is laid out exactly as TextMeasurer measures it, so a view sized to its text holds it.
//
// Threads: each renderer has its own text state behind a mutex, so one renderer may be shared
// (callers take turns) and separate renderers run side by side. The tree must not change while it
// is drawn.
class ViewRenderer {
 public:
  ViewRenderer();
  ~ViewRenderer();
  ViewRenderer(const ViewRenderer&) = delete;
  ViewRenderer& operator=(const ViewRenderer&) = delete;

  // The process's renderer, made on first use.
  static ViewRenderer& shared();

  // `root` at its frame's size, its frame origin ignored, as an image of round(width x scale) x
  // round(height x scale) pixels at `scale`, on `backdrop` (transparent when none: what shows
  // behind the root where it draws nothing, as a window does behind its views). Dynamic colours
  // resolve for `appearance`. None when the scale is not a positive finite number, the root's size
  // is negative or not finite, or the image would exceed Image::kMaxPixelCount or 32767 pixels on a
  // side (Cairo's limit).
  std::optional<Image> render(const View& root, double scale, Appearance appearance,
                              const std::optional<Color>& backdrop = std::nullopt) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform

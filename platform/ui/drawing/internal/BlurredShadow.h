#pragma once

#include <cairo.h>

#include "platform/ui/geometry/Rect.h"
#include "platform/ui/look/ColorComponents.h"

namespace platform {

// Internal to platform/ui. A soft shadow of a rounded rectangle: the shape is filled into a mask
// at device resolution, blurred, and painted in one colour through it. Three box blurs stand in
// for a Gaussian whose standard deviation is half the blur radius, which is how far a shadow of
// that radius visibly spreads.
class BlurredShadow {
 public:
  // `shape` is in the user space of `cr`, which may scale and translate but not rotate. Only the
  // part that can reach the current clip is computed, so a huge view costs no more than the
  // canvas.
  static void paint(cairo_t* cr, const Rect& shape, double cornerRadius, double blurRadius,
                    const ColorComponents& color);
};

}  // namespace platform

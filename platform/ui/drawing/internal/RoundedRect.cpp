#include "platform/ui/drawing/internal/RoundedRect.h"

#include <algorithm>
#include <numbers>

namespace platform {

void addRoundedRect(cairo_t* cr, const Rect& rect, double radius) {
  const double x = rect.origin.x;
  const double y = rect.origin.y;
  const double w = rect.size.width;
  const double h = rect.size.height;
  const double r = std::min(radius, std::min(w, h) / 2);
  // Also catches a NaN radius, which would leave the context unable to draw anything further.
  if (!(r > 0)) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  constexpr double kQuarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kQuarter, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kQuarter);
  cairo_arc(cr, x + r, y + h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cr, x + r, y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
}

}  // namespace platform

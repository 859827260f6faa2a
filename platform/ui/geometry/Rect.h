#pragma once

#include "platform/ui/geometry/Point.h"
#include "platform/ui/geometry/Size.h"

namespace platform {

// An axis-aligned rectangle in points: its top-left corner and its extent.
struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(Point o, Size s) : origin(o), size(s) {}
  Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform

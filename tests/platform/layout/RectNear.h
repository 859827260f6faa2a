#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "platform/ui/geometry/Rect.h"
#include "platform/ui/geometry/Size.h"

namespace platform {

inline void PrintTo(const Rect& rect, std::ostream* os) {
  *os << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
      << rect.size.height << ")";
}

inline void PrintTo(const Size& size, std::ostream* os) {
  *os << size.width << " x " << size.height;
}

// Frames are sums of fractions; only the last bits of a double may differ from the arithmetic
// written in a test.
inline bool nearlyEqual(double a, double b) {
  return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

MATCHER_P(RectNear, expected, "") {
  return nearlyEqual(arg.origin.x, expected.origin.x) &&
         nearlyEqual(arg.origin.y, expected.origin.y) &&
         nearlyEqual(arg.size.width, expected.size.width) &&
         nearlyEqual(arg.size.height, expected.size.height);
}

MATCHER_P(SizeNear, expected, "") {
  return nearlyEqual(arg.width, expected.width) && nearlyEqual(arg.height, expected.height);
}

}  // namespace platform

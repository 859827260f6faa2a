#pragma once

namespace platform {

// A location in points, x to the right and y downwards from the top-left corner.
struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace platform

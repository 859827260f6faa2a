#pragma once

namespace platform {

// A width and a height in points; not necessarily whole numbers.
struct Size {
  double width = 0;
  double height = 0;

  friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace platform

#pragma once

namespace platform {

// One concrete colour: red, green, blue and alpha, each in 0..1, alpha not premultiplied.
struct ColorComponents {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;

  friend bool operator==(const ColorComponents&, const ColorComponents&) = default;
};

}  // namespace platform

#pragma once

#include <string_view>

#include "platform/ui/look/FontWeight.h"

namespace platform {

// The system font at a point size and weight. A plain value: which installed face draws it is
// decided by fontconfig when text is measured or drawn (see TextMeasurer).
class Font {
 public:
  // Throws std::invalid_argument unless `pointSize` is finite and positive.
  static Font systemFont(double pointSize, FontWeight weight = FontWeight::regular);

  double pointSize() const { return pointSize_; }
  FontWeight weight() const { return weight_; }

  // The families asked for, best first, as a fontconfig/Pango family list. The generic
  // "sans-serif" last means a machine without the preferred faces still gets a sans font.
  static std::string_view systemFamilies();

  friend bool operator==(const Font&, const Font&) = default;

 private:
  Font(double pointSize, FontWeight weight) : pointSize_(pointSize), weight_(weight) {}

  double pointSize_;
  FontWeight weight_;
};

}  // namespace platform

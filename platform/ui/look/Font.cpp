#include "platform/ui/look/Font.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace platform {

Font Font::systemFont(double pointSize, FontWeight weight) {
  if (!std::isfinite(pointSize) || pointSize <= 0) {
    throw std::invalid_argument("font point size must be a positive number, got " +
                                std::to_string(pointSize));
  }
  return Font(pointSize, weight);
}

// Inter is drawn for screens and has every weight as its own face, so no weight is synthesised.
std::string_view Font::systemFamilies() {
  return "Inter,DejaVu Sans,sans-serif";
}

}  // namespace platform

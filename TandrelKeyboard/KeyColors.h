#pragma once

#include <optional>

#include "platform/ui/look/Color.h"

namespace keyboard {

// The colours of a key, chosen by its class from the colour settings, each unset setting falling
// back to a system colour that follows light and dark.
struct KeyColors {
  // Letter and character keys; `space` is the space bar, whose title is always muted.
  enum class KeyClass { light, space, special };

  platform::Color background;
  platform::Color foreground;

  static KeyColors forClass(KeyClass keyClass, const std::optional<platform::Color>& letterKeyColor,
                            const std::optional<platform::Color>& specialKeyColor,
                            const std::optional<platform::Color>& textColor);
};

}  // namespace keyboard

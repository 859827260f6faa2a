/*
 * Picks a key's background and foreground from three optional settings, putting a system colour in
 * place of each unset one; the space bar shares the letter background but ignores the text
 * setting.
 */
#include "TandrelKeyboard/KeyColors.h"

namespace keyboard {

using platform::Color;

KeyColors KeyColors::forClass(KeyClass keyClass, const std::optional<Color>& letterKeyColor,
                              const std::optional<Color>& specialKeyColor,
                              const std::optional<Color>& textColor) {
  const Color text = textColor.value_or(Color::label());
  switch (keyClass) {
    case KeyClass::light:
      return KeyColors{letterKeyColor.value_or(Color::systemBackground()), text};
    case KeyClass::space:
      return KeyColors{letterKeyColor.value_or(Color::systemBackground()), Color::secondaryLabel()};
    case KeyClass::special:
      // Left to the final return, which also gives a value outside the enumeration defined
      // colours.
      break;
  }
  return KeyColors{specialKeyColor.value_or(Color::secondarySystemBackground()), text};
}

}  // namespace keyboard

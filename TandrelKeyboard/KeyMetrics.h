#pragma once

#include "TandrelKeyboard/KeyboardKeySize.h"

namespace keyboard {

// Sizes in points that follow the key size setting. Row heights do not: they are settings of
// their own.
struct KeyMetrics {
  double keyFontSize;       // letter and character keys
  double extraKeyFontSize;  // the two keys beside the space bar
  double toggleFontSize;    // page, symbols and language toggles
  double spaceFontSize;
  double symbolPointSize;  // shift, delete, globe and return
  double narrowKeyWidth;   // shift, delete, language toggle, globe, extra keys
  double toggleKeyWidth;   // page and symbols toggles
  double returnKeyWidth;

  static constexpr KeyMetrics forSize(KeyboardKeySize size) {
    switch (size) {
      case KeyboardKeySize::compact:
        return KeyMetrics{16, 16, 13, 12, 15, 36, 42, 54};
      case KeyboardKeySize::regular:
        return KeyMetrics{18, 18, 15, 14, 17, 42, 48, 62};
      case KeyboardKeySize::large:
        return KeyMetrics{21, 19, 16, 15, 20, 48, 54, 74};
    }
    return KeyMetrics{18, 18, 15, 14, 17, 42, 48, 62};
  }
};

}  // namespace keyboard

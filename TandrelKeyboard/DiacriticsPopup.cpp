// The diacritics popup of the Latin a, i, s and t keys; still to come.
#include "TandrelKeyboard/KeyboardViewController.h"

namespace keyboard {

void KeyboardViewController::letterKeyLongPressed(platform::GestureRecognizer&) {}

}  // namespace keyboard

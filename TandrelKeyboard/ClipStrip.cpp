// The strip of recent clips above the keys; still to come.
#include "TandrelKeyboard/KeyboardViewController.h"

namespace keyboard {

void KeyboardViewController::reloadStrip() {}
void KeyboardViewController::stripToggleTapped() {}

}  // namespace keyboard

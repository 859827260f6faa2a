// What the keys do. The page and language keys, the shift key's look and the end of delete repeat
// are here already; the typing actions themselves are still to come and do nothing yet.
#include "TandrelKeyboard/KeyColors.h"
#include "TandrelKeyboard/KeyMetrics.h"
#include "TandrelKeyboard/KeyboardViewController.h"
#include "platform/ui/symbols/Graphic.h"

namespace keyboard {

void KeyboardViewController::updateShiftKey() {
  const std::shared_ptr<platform::Button> key = shiftButton.lock();
  if (!key) return;
  const char* symbol = "shift";
  if (shiftState == ShiftState::shiftOnce) symbol = "shift.fill";
  if (shiftState == ShiftState::locked) symbol = "capslock.fill";
  key->setImage(platform::Graphic::systemNamed(
      symbol, platform::SymbolConfiguration{KeyMetrics::forSize(keySize).symbolPointSize}));
  key->setTintColor(shiftState == ShiftState::locked
                        ? accentColor
                        : textColor.value_or(platform::Color::label()));
}

void KeyboardViewController::stopDeleteRepeat() {
  if (deleteRepeatDelayTimer) deleteRepeatDelayTimer->invalidate();
  if (deleteRepeatTimer) deleteRepeatTimer->invalidate();
  deleteRepeatDelayTimer.reset();
  deleteRepeatTimer.reset();
}

void KeyboardViewController::letterKeyTouchDown(platform::Button&) {}
void KeyboardViewController::letterKeyTouchDownWithDiacritics(platform::Button&) {}
void KeyboardViewController::shiftSingleTapped() {}
void KeyboardViewController::shiftDoubleTapped() {}
void KeyboardViewController::numbersToggleTapped() {
  autoSwitchedToNumbersPage = false;
  currentPage =
      currentPage == KeyboardPage::letters ? KeyboardPage::numbers : KeyboardPage::letters;
  rebuildKeys();
}

void KeyboardViewController::symbolsToggleTapped() {
  autoSwitchedToNumbersPage = false;
  currentPage =
      currentPage == KeyboardPage::numbers ? KeyboardPage::symbols : KeyboardPage::numbers;
  rebuildKeys();
}

// The page, the shift state and the automatic-page flag stay as they are.
void KeyboardViewController::langToggleTapped() {
  currentLanguage = currentLanguage == KeyboardLanguage::latin ? KeyboardLanguage::cyrillic
                                                               : KeyboardLanguage::latin;
  rebuildKeys();
}
void KeyboardViewController::globeTapped() {}
void KeyboardViewController::spaceTapped() {}
void KeyboardViewController::returnTapped() {}
void KeyboardViewController::deleteTouchDown() {}
void KeyboardViewController::deleteTouchUp() {}
void KeyboardViewController::insertCharacter(const std::string&) {}
void KeyboardViewController::insertLetter(const std::string&) {}
void KeyboardViewController::playKeyHaptic() {}
void KeyboardViewController::refreshLetterTitles(platform::View&) {}

}  // namespace keyboard

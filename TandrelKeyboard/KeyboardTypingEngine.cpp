// What the keys do: what each key types into the host's field, the shift state, the pages and
// languages, delete and its repeat, and the key haptic.
#include "TandrelKeyboard/KeyColors.h"
#include "TandrelKeyboard/KeyMetrics.h"
#include "TandrelKeyboard/KeyboardViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/ui/symbols/Graphic.h"

namespace keyboard {
namespace {

// A held delete key deletes once at touch down, again after the delay plus one interval, then once
// per interval.
constexpr double kDeleteRepeatDelay = 0.45;
constexpr double kDeleteRepeatInterval = 0.08;

}  // namespace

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

void KeyboardViewController::letterKeyTouchDown(platform::Button& key) {
  const auto* letterKey = dynamic_cast<LetterKey*>(&key);
  if (!letterKey) return;
  playKeyHaptic();
  insertLetter(letterKey->baseChar);
}

// Types the letter at once; a long press that follows takes this provisional letter back and
// types the chosen variant instead.
void KeyboardViewController::letterKeyTouchDownWithDiacritics(platform::Button& key) {
  letterKeyTouchDown(key);
  pendingDiacriticInsertKey = std::static_pointer_cast<platform::Button>(key.shared_from_this());
}

// Runs only once the double tap has failed, so a double tap never passes through shiftOnce.
void KeyboardViewController::shiftSingleTapped() {
  shiftState = shiftState == ShiftState::lower ? ShiftState::shiftOnce : ShiftState::lower;
  updateShiftKey();
  refreshLetterTitles(*keysContainer);
}

void KeyboardViewController::shiftDoubleTapped() {
  shiftState = ShiftState::locked;
  updateShiftKey();
  refreshLetterTitles(*keysContainer);
}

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

void KeyboardViewController::globeTapped() {
  advanceToNextInputMode();
}

void KeyboardViewController::spaceTapped() {
  playKeyHaptic();
  textDocumentProxy().insertText(" ");
}

void KeyboardViewController::returnTapped() {
  playKeyHaptic();
  textDocumentProxy().insertText("\n");
}

// One deletion now; after the delay a steady repeat takes over until the key is let go. Both timers
// hold the controller weakly, so a keyboard torn down mid-hold stops deleting.
void KeyboardViewController::deleteTouchDown() {
  playKeyHaptic();
  textDocumentProxy().deleteBackward();
  if (deleteRepeatDelayTimer) deleteRepeatDelayTimer->invalidate();
  deleteRepeatDelayTimer = platform::Timer::scheduled<KeyboardViewController>(
      platform::RunLoop::main(), kDeleteRepeatDelay, false, weakSelf(),
      [](KeyboardViewController& controller) {
        if (controller.deleteRepeatTimer) controller.deleteRepeatTimer->invalidate();
        controller.deleteRepeatTimer = platform::Timer::scheduled<KeyboardViewController>(
            platform::RunLoop::main(), kDeleteRepeatInterval, true, controller.weakSelf(),
            [](KeyboardViewController& repeating) {
              repeating.textDocumentProxy().deleteBackward();
            });
      });
}

void KeyboardViewController::deleteTouchUp() {
  stopDeleteRepeat();
}

// Reached from the key's action, which holds the controller weakly.
void KeyboardViewController::insertCharacter(const std::string& character) {
  playKeyHaptic();
  textDocumentProxy().insertText(character);
}

void KeyboardViewController::insertLetter(const std::string& character) {
  const std::string text =
      shiftState == ShiftState::lower ? character : platform::UnicodeText::uppercased(character);
  textDocumentProxy().insertText(text);
  if (shiftState == ShiftState::shiftOnce) {
    shiftState = ShiftState::lower;
    updateShiftKey();
    refreshLetterTitles(*keysContainer);
  }
}

void KeyboardViewController::playKeyHaptic() {
  if (!hapticEnabled || !hasFullAccess() || !hapticGenerator) return;
  hapticGenerator->impactOccurred();
  hapticGenerator->prepare();
}

void KeyboardViewController::refreshLetterTitles(platform::View& view) {
  if (auto* key = dynamic_cast<LetterKey*>(&view)) {
    key->setTitle(shiftState == ShiftState::lower
                      ? key->baseChar
                      : platform::UnicodeText::uppercased(key->baseChar));
  }
  for (const auto& subview : view.subviews()) refreshLetterTitles(*subview);
}

}  // namespace keyboard

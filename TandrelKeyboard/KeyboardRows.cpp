// The key rows: which rows each page has, what each key is and what it is wired to.
#include <algorithm>
#include <array>

#include "TandrelKeyboard/KeyColors.h"
#include "TandrelKeyboard/KeyMetrics.h"
#include "TandrelKeyboard/KeyboardViewController.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/ui/symbols/Graphic.h"
#include "platform/ui/touches/LongPressGestureRecognizer.h"
#include "platform/ui/touches/TapGestureRecognizer.h"

namespace keyboard {

using platform::Button;
using platform::Color;
using platform::ControlEvents;
using platform::FontWeight;
using platform::StackView;
using Labels = std::vector<std::string>;

namespace {

// Builds the key rows of the current page and sizes the keyboard to fit them. rebuildKeys drops
// the old rows, makes new ones from the label lists below, and hands the list of row roles to
// updateKeyboardHeight, so the height is worked out from the rows really added. The row builders
// read the page, language, shift state, key size and colours from the controller, so those must be
// set before a rebuild. Character rows share their width equally, while function rows and the
// bottom row mix fixed keys with a part that stretches. Keys reach the controller through weak
// references or whileAlive wrappers.
const Labels kLatinRow1{"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"};
// Letters are listed in lower case because makeLetterKey stores the label as baseChar, which is
// the key of the diacriticVariants table; the upper case form is made for the title alone.
const Labels kLatinRow2{"a", "s", "d", "f", "g", "h", "j", "k", "l"};
const Labels kLatinRow3{"z", "x", "c", "v", "b", "n", "m"};
// Eleven keys share this row equally against ten in the first Latin row, so each Cyrillic key
// comes out narrower at the same spacing.
const Labels kCyrillicRow1{"й", "ц", "у", "к", "е", "н", "г", "ш", "щ", "з", "х"};
const Labels kCyrillicRow2{"ф", "ы", "в", "а", "п", "р", "о", "л", "д", "ж", "э"};
const Labels kCyrillicRow3{"я", "ч", "с", "м", "и", "т", "ь", "б", "ю"};
const Labels kDigits{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
const Labels kNumbersRow{"-", "/", ":", ";", "(", ")", "$", "&", "@", "\""};
const Labels kSymbolsRow1{"[", "]", "{", "}", "#", "%", "^", "*", "+", "="};
const Labels kSymbolsRow2{"_", "\\", "|", "~", "<", ">", "€", "£", "¥", "•"};
const Labels kPunctuation{".", ",", "?", "!", "'"};

// Seconds a key must be held before its diacritics popup opens. A shorter press leaves the plain
// letter that was typed at touch down.
constexpr double kLongPressDuration = 0.35;

// A horizontal row of views `spacing` apart.
std::shared_ptr<StackView> makeRowStack(double spacing, StackView::Distribution distribution) {
  // Gives neither height nor margins: a stack that becomes a whole row still needs finishRow,
  // while one nested inside a function row takes its size from that row.
  const auto row = std::make_shared<StackView>();
  row->setAxis(platform::LayoutAxis::horizontal);
  row->setDistribution(distribution);
  row->setSpacing(spacing);
  return row;
}

// A function row: a fixed-width key, the equal-width keys between, a fixed-width key; the middle
// takes whatever width the two leave (fill distribution).
std::shared_ptr<StackView> makeFunctionRowStack(double spacing,
                                                const std::shared_ptr<platform::View>& leading,
                                                const std::shared_ptr<StackView>& middle,
                                                const std::shared_ptr<platform::View>& trailing) {
  const auto row = makeRowStack(spacing, StackView::Distribution::fill);
  row->addArrangedSubview(leading);
  row->addArrangedSubview(middle);
  row->addArrangedSubview(trailing);
  return row;
}

// A required width, so in a function row any shortage of room falls on the equal keys in the
// middle and not on shift, delete or the toggle.
void fixWidth(platform::View& view, double width) {
  view.widthAnchor().constraintEqualToConstant(width)->setActive(true);
}

// Just below required: a row too narrow for every fixed width narrows these keys first.
constexpr float kNarrowableWidthPriority = platform::LayoutConstraint::kRequired - 1;

// The width a key keeps wherever its row has room; where it has not, the key gives way, in
// proportion with the others of its row, down to `narrowest`.
void fixNarrowableWidth(platform::View& view, double width, double narrowest) {
  const auto wanted = view.widthAnchor().constraintEqualToConstant(width);
  // The priority is set before the constraint is activated, because Auto Layout does not let an
  // active constraint change from required to optional.
  wanted->setPriority(kNarrowableWidthPriority);
  wanted->setActive(true);
  // The floor is required, so narrowing stops there. For a large narrow key, wanted is 48 and the
  // floor 36; at compact both are 36 and the key cannot shrink. Taking the smaller of the two
  // keeps the floor from ever contradicting the wanted width.
  view.widthAnchor().constraintGreaterThanOrEqualToConstant(std::min(width, narrowest))
      ->setActive(true);
}

}  // namespace

// Replaces every row, so it is the call to make after a change to the page, language, key size or
// strip visibility; stripToggleTapped uses it that way to get the new height. Keys from before the
// call are gone from the view afterwards, which is why letterKeyLongPressed checks which key typed
// the pending letter before deleting it.
void KeyboardViewController::rebuildKeys() {
  // Works on a copy of the list, since taking a row out of its superview also takes it out of the
  // container's arranged views.
  const std::vector<std::shared_ptr<platform::View>> oldRows = keysContainer->arrangedSubviews();
  for (const auto& row : oldRows) row->removeFromSuperview();

  std::vector<KeyboardRowRole> roles;
  // Adds the row and records its role together. A row put in the container without its role would
  // be missing from the height, and the keyboard would come out too short for its rows.
  const auto append = [&](const std::shared_ptr<StackView>& row, KeyboardRowRole role) {
    keysContainer->addArrangedSubview(row);
    roles.push_back(role);
  };
  const bool latin = currentLanguage == KeyboardLanguage::latin;
  switch (currentPage) {
    case KeyboardPage::letters:
      // The setting governs the letters page alone: the numbers page has its digit row regardless,
      // and the symbols page has none. With the bottom row, letters has four or five rows and the
      // other two pages four, before any custom row.
      if (showNumberRow) {
        append(makeCharacterRow(kDigits, KeyboardRowRole::numberRow), KeyboardRowRole::numberRow);
      }
      append(makeCharacterRow(latin ? kLatinRow1 : kCyrillicRow1, KeyboardRowRole::row1),
             KeyboardRowRole::row1);
      append(makeCharacterRow(latin ? kLatinRow2 : kCyrillicRow2, KeyboardRowRole::row2),
             KeyboardRowRole::row2);
      append(
          makeLetterFunctionRow(latin ? kLatinRow3 : kCyrillicRow3, KeyboardRowRole::functionRow),
          KeyboardRowRole::functionRow);
      break;
    case KeyboardPage::numbers:
      append(makeCharacterRow(kDigits, KeyboardRowRole::numberRow), KeyboardRowRole::numberRow);
      append(makeCharacterRow(kNumbersRow, KeyboardRowRole::row1), KeyboardRowRole::row1);
      append(makeSymbolFunctionRow(kPunctuation, "#+=", KeyboardRowRole::functionRow),
             KeyboardRowRole::functionRow);
      break;
    case KeyboardPage::symbols:
      append(makeCharacterRow(kSymbolsRow1, KeyboardRowRole::row1), KeyboardRowRole::row1);
      append(makeCharacterRow(kSymbolsRow2, KeyboardRowRole::row2), KeyboardRowRole::row2);
      append(makeSymbolFunctionRow(kPunctuation, "123", KeyboardRowRole::functionRow),
             KeyboardRowRole::functionRow);
      break;
  }
  // An empty list adds no row at all, so neither a row height nor a gap is counted for it.
  if (!customChars.empty()) {
    // Character keys on every page, letters page included.
    const auto row = makeRowStack(keySpacing, StackView::Distribution::fillEqually);
    for (const std::string& character : customChars) {
      row->addArrangedSubview(makeCharacterKey(character));
    }
    finishRow(*row, KeyboardRowRole::customRow);
    append(row, KeyboardRowRole::customRow);
  }
  append(makeBottomRow(KeyboardRowRole::bottomRow), KeyboardRowRole::bottomRow);
  updateKeyboardHeight(roles);
}

// Sums the height of each role, the gaps and the room above the keys. Five rows with the strip
// hidden give their own heights plus 4 × 6 for the gaps plus 12, so 36 points beyond the rows.
void KeyboardViewController::updateKeyboardHeight(const std::vector<KeyboardRowRole>& roles) {
  double height = 0;
  for (const KeyboardRowRole role : roles) height += rowHeight(role);
  // The guard matters because the size is unsigned: with no roles, size minus one would wrap to a
  // huge number.
  if (!roles.empty()) height += 6.0 * static_cast<double>(roles.size() - 1);
  // Room for the strip needs both the user's choice and full access; without either one the
  // smaller allowance is used, 60 points less.
  height += showClipStrip && hasFullAccess() ? 72.0 : 12.0;
  heightConstraint->setConstant(height);
}

void KeyboardViewController::finishRow(StackView& row, KeyboardRowRole role) {
  row.heightAnchor().constraintEqualToConstant(rowHeight(role))->setActive(true);
  // Without this the stack would ignore the margins set below and run its keys to the edges.
  row.setLayoutMarginsRelativeArrangement(true);
  const double margin = rowMargin(role);
  row.setLayoutMargins(platform::EdgeInsets{0, margin, 0, margin});
}

std::shared_ptr<StackView> KeyboardViewController::makeCharacterRow(const Labels& labels,
                                                                    KeyboardRowRole role) {
  const auto row = makeRowStack(keySpacing, StackView::Distribution::fillEqually);
  for (const std::string& label : labels) {
    // The page decides the kind of key, not the label: digits above the letters are letter keys
    // too, while the same digits on the numbers page are character keys. Uppercasing leaves a
    // digit as it is, and digits have no entry in the diacritics table.
    if (currentPage == KeyboardPage::letters) {
      row->addArrangedSubview(makeLetterKey(label));
    } else {
      row->addArrangedSubview(makeCharacterKey(label));
    }
  }
  finishRow(*row, role);
  return row;
}

std::shared_ptr<StackView> KeyboardViewController::makeLetterFunctionRow(const Labels& labels,
                                                                         KeyboardRowRole role) {
  // Shift and delete have fixed widths, so the letters between them share what is left: seven keys
  // in Latin, nine in Cyrillic.
  const auto shift = makeShiftKey();
  const auto letters = makeRowStack(keySpacing, StackView::Distribution::fillEqually);
  for (const std::string& label : labels) letters->addArrangedSubview(makeLetterKey(label));
  const auto row = makeFunctionRowStack(keySpacing, shift, letters, makeDeleteKey());
  finishRow(*row, role);
  return row;
}

std::shared_ptr<StackView> KeyboardViewController::makeSymbolFunctionRow(
    const Labels& labels, const std::string& toggleTitle, KeyboardRowRole role) {
  const KeyMetrics metrics = KeyMetrics::forSize(keySize);
  // The title names the set of keys the toggle leads to, "#+=" from numbers and "123" from
  // symbols, and both titles share one handler. Font and width are set here because makeToggleKey
  // leaves them to its caller.
  const auto toggle = makeToggleKey(toggleTitle, "symbolsToggleTapped",
                                    &KeyboardViewController::symbolsToggleTapped);
  toggle->titleLabel().setFont(
      platform::Font::systemFont(metrics.toggleFontSize, FontWeight::medium));
  fixWidth(*toggle, metrics.toggleKeyWidth);
  const auto characters = makeRowStack(keySpacing, StackView::Distribution::fillEqually);
  for (const std::string& label : labels) characters->addArrangedSubview(makeCharacterKey(label));
  const auto row = makeFunctionRowStack(keySpacing, toggle, characters, makeDeleteKey());
  finishRow(*row, role);
  return row;
}

// The space bar is the one key here without a width of its own, so it takes what the others leave.
// On the letters page at the large size, with the globe shown, those others want 54 + 48 + 48 + 48
// + 48 + 74 = 320 points and can give way to 42 + 4 × 36 + 54 = 240, which frees up to 80 points
// for the space bar.
std::shared_ptr<StackView> KeyboardViewController::makeBottomRow(KeyboardRowRole role) {
  const KeyMetrics metrics = KeyMetrics::forSize(keySize);
  // On a narrow phone the large key size's widths leave the space bar too short for its title;
  // the fixed keys then narrow, at most to the compact size's widths.
  const KeyMetrics narrowest = KeyMetrics::forSize(KeyboardKeySize::compact);
  const bool latin = currentLanguage == KeyboardLanguage::latin;

  const auto pageToggle =
      makeToggleKey(currentPage == KeyboardPage::letters ? "123" : "ABC", "numbersToggleTapped",
                    &KeyboardViewController::numbersToggleTapped);
  pageToggle->titleLabel().setFont(
      platform::Font::systemFont(metrics.toggleFontSize, FontWeight::medium));
  fixNarrowableWidth(*pageToggle, metrics.toggleKeyWidth, narrowest.toggleKeyWidth);

  // The title shows the language a switch would bring, not the current one: "RU" while the layout
  // is Latin.
  const auto languageToggle = makeToggleKey(latin ? "RU" : "EN", "langToggleTapped",
                                            &KeyboardViewController::langToggleTapped);
  languageToggle->titleLabel().setFont(
      platform::Font::systemFont(metrics.toggleFontSize, FontWeight::semibold));
  fixNarrowableWidth(*languageToggle, metrics.narrowKeyWidth, narrowest.narrowKeyWidth);

  const auto globe = makeGlobeKey(metrics, narrowest);
  const auto space = makeSpaceKey(metrics);
  const auto returnKey = makeReturnKey(metrics, narrowest);

  std::shared_ptr<Button> firstExtra;
  std::shared_ptr<Button> secondExtra;
  // The extra keys exist on the letters page alone. Elsewhere both pointers stay null, the null
  // checks below skip them, and the space bar gets their room.
  if (currentPage == KeyboardPage::letters) {
    const auto [first, second] = keyboardTypeExtras(readKeyboardType());
    firstExtra = makeExtraKey(first);
    secondExtra = makeExtraKey(second);
    for (const auto& extra : {firstExtra, secondExtra}) {
      fixNarrowableWidth(*extra, metrics.narrowKeyWidth, narrowest.narrowKeyWidth);
    }
  }

  const auto row = makeRowStack(keySpacing, StackView::Distribution::fill);
  row->addArrangedSubview(pageToggle);
  row->addArrangedSubview(languageToggle);
  row->addArrangedSubview(globe);
  if (firstExtra) row->addArrangedSubview(firstExtra);
  row->addArrangedSubview(space);
  if (secondExtra) row->addArrangedSubview(secondExtra);
  row->addArrangedSubview(returnKey);
  finishRow(*row, role);
  return row;
}

std::shared_ptr<Button> KeyboardViewController::makeGlobeKey(const KeyMetrics& metrics,
                                                            const KeyMetrics& narrowest) {
  const auto globe = Button::systemButton();
  globe->setImage(platform::Graphic::systemNamed("globe", {metrics.symbolPointSize}));
  paintKey(*globe, keyColors(KeyColors::KeyClass::special));
  globe->addTarget("globeTapped", whileAlive<platform::Control>(&KeyboardViewController::globeTapped),
                   ControlEvents::touchUpInside);
  fixNarrowableWidth(*globe, metrics.narrowKeyWidth, narrowest.narrowKeyWidth);
  // A hidden arranged view takes no room in a stack, so the space bar grows into the globe's place
  // when the key is not needed.
  globe->setHidden(!needsInputModeSwitchKey());
  // Kept so the key can be reached after the row is built; each rebuild makes a new globe and
  // replaces this reference.
  globeButton = globe;
  return globe;
}

std::shared_ptr<Button> KeyboardViewController::makeSpaceKey(const KeyMetrics& metrics) {
  const auto space = Button::systemButton();
  space->setTitle(currentLanguage == KeyboardLanguage::latin ? "space" : "space  RU");
  space->titleLabel().setFont(platform::Font::systemFont(metrics.spaceFontSize));
  paintKey(*space, keyColors(KeyColors::KeyClass::space));
  // Its title's room is taken from the fixed keys before the title is cut.
  space->setContentCompressionResistancePriority(platform::LayoutConstraint::kRequired,
                                                 platform::LayoutAxis::horizontal);
  // Space types at touch down like the character keys, so the order of fast, overlapping touches
  // is the order they landed in. The globe and the toggles wait for a lift inside the key, which
  // lets a finger slide off to cancel.
  space->addTarget("spaceTapped", whileAlive<platform::Control>(&KeyboardViewController::spaceTapped),
                   ControlEvents::touchDown);
  return space;
}

std::shared_ptr<Button> KeyboardViewController::makeReturnKey(const KeyMetrics& metrics,
                                                             const KeyMetrics& narrowest) {
  const auto returnKey = Button::systemButton();
  returnKey->setImage(platform::Graphic::systemNamed(
      "arrow.turn.down.left", {metrics.symbolPointSize, FontWeight::medium}));
  paintKey(*returnKey, keyColors(KeyColors::KeyClass::special));
  returnKey->addTarget("returnTapped",
                       whileAlive<platform::Control>(&KeyboardViewController::returnTapped),
                       ControlEvents::touchDown);
  fixNarrowableWidth(*returnKey, metrics.returnKeyWidth, narrowest.returnKeyWidth);
  return returnKey;
}

// The first string goes left of the space bar and the second right of it: a URL field gets "." and
// "/". An absent type equals none of the listed ones and falls through to the comma and full stop.
std::pair<std::string, std::string> KeyboardViewController::keyboardTypeExtras(
    std::optional<platform::KeyboardType> type) {
  using platform::KeyboardType;
  if (type == KeyboardType::url || type == KeyboardType::webSearch) return {".", "/"};
  if (type == KeyboardType::emailAddress) return {"@", "."};
  return {",", "."};
}

std::shared_ptr<KeyboardViewController::LetterKey> KeyboardViewController::makeLetterKey(
    const std::string& label) {
  const KeyMetrics metrics = KeyMetrics::forSize(keySize);
  const auto colors = keyColors(KeyColors::KeyClass::light);
  // It must be a LetterKey and not a plain button: letterKeyLongPressed casts the pressed view to
  // this type and does nothing when the cast fails.
  const auto key = std::make_shared<LetterKey>();
  key->baseChar = label;
  // Every shift state other than lower shows capitals. The title reflects the state at the time of
  // building, while baseChar stays in lower case.
  key->setTitle(shiftState == ShiftState::lower ? label : platform::UnicodeText::uppercased(label));
  key->titleLabel().setFont(platform::Font::systemFont(metrics.keyFontSize));
  paintKey(*key, colors);
  // Keys with variants get a separate touch-down handler along with the long press. The letter is
  // typed at once in either case, so a quick tap never waits for the recognizer; if the hold
  // reaches 0.35 seconds, letterKeyLongPressed takes that letter back and opens the popup.
  if (currentLanguage == KeyboardLanguage::latin && diacriticVariants().contains(label)) {
    key->addTarget(
        "letterKeyTouchDownWithDiacritics:",
        whileAlive<platform::Control>(&KeyboardViewController::letterKeyTouchDownWithDiacritics),
        ControlEvents::touchDown);
    const auto longPress = std::make_shared<platform::LongPressGestureRecognizer>(
        "letterKeyLongPressed:",
        whileAlive<platform::GestureRecognizer>(&KeyboardViewController::letterKeyLongPressed));
    longPress->setMinimumPressDuration(kLongPressDuration);
    key->addGestureRecognizer(longPress);
  } else {
    key->addTarget("letterKeyTouchDown:",
                   whileAlive<platform::Control>(&KeyboardViewController::letterKeyTouchDown),
                   ControlEvents::touchDown);
  }
  return key;
}

std::shared_ptr<Button> KeyboardViewController::makeCharacterKey(const std::string& label) {
  const KeyMetrics metrics = KeyMetrics::forSize(keySize);
  const auto colors = keyColors(KeyColors::KeyClass::light);
  const auto key = Button::systemButton();
  key->setTitle(label);
  key->titleLabel().setFont(platform::Font::systemFont(metrics.keyFontSize));
  paintKey(*key, colors);
  // The label is copied into the action, so the key does not depend on the list it came from. The
  // controller is held weakly because it owns the view tree the key sits in, and a strong
  // reference would keep both alive.
  key->addAction(platform::Control::Action{"",
                                           [weak = weakSelf(), label](platform::Control&) {
                                             if (auto self = weak.lock()) {
                                               self->insertCharacter(label);
                                             }
                                           }},
                 ControlEvents::touchDown);
  return key;
}

std::shared_ptr<Button> KeyboardViewController::makeExtraKey(const std::string& label) {
  const KeyMetrics metrics = KeyMetrics::forSize(keySize);
  const auto colors = keyColors(KeyColors::KeyClass::special);
  // Starts as a character key, so it types its label at touch down in the same way; the font and
  // colours set there are then replaced with the extra key's own.
  const auto key = makeCharacterKey(label);
  key->titleLabel().setFont(platform::Font::systemFont(metrics.extraKeyFontSize));
  paintKey(*key, colors);
  return key;
}

std::shared_ptr<Button> KeyboardViewController::makeDeleteKey() {
  const KeyMetrics metrics = KeyMetrics::forSize(keySize);
  const auto colors = keyColors(KeyColors::KeyClass::special);
  const auto key = Button::systemButton();
  key->setImage(platform::Graphic::systemNamed("delete.left.fill", {metrics.symbolPointSize}));
  paintKey(*key, colors);
  key->addTarget("deleteTouchDown",
                 whileAlive<platform::Control>(&KeyboardViewController::deleteTouchDown),
                 ControlEvents::touchDown);
  // Every way a press can end is listed, cancellation by the system and sliding off the key
  // included, so that what deleteTouchDown began is not left without its matching call. A finger
  // that slides off and then lifts can bring more than one of these events, so deleteTouchUp has
  // to bear being called again.
  key->addTarget(
      "deleteTouchUp", whileAlive<platform::Control>(&KeyboardViewController::deleteTouchUp),
      ControlEvents::touchUpInside | ControlEvents::touchUpOutside | ControlEvents::touchCancel |
          ControlEvents::touchDragExit);
  fixWidth(*key, metrics.narrowKeyWidth);
  return key;
}

std::shared_ptr<Button> KeyboardViewController::makeShiftKey() {
  const KeyMetrics metrics = KeyMetrics::forSize(keySize);
  const auto colors = keyColors(KeyColors::KeyClass::special);
  const auto key = Button::systemButton();
  paintKey(*key, colors);
  const auto single = std::make_shared<platform::TapGestureRecognizer>(
      "shiftSingleTapped",
      whileAlive<platform::GestureRecognizer>(&KeyboardViewController::shiftSingleTapped));
  const auto twice = std::make_shared<platform::TapGestureRecognizer>(
      "shiftDoubleTapped",
      whileAlive<platform::GestureRecognizer>(&KeyboardViewController::shiftDoubleTapped));
  twice->setNumberOfTapsRequired(2);
  // A double tap would otherwise count as a single tap first. The price is that a single tap takes
  // effect only once the time for a second tap has run out.
  single->requireGestureRecognizerToFail(twice);
  key->addGestureRecognizer(single);
  key->addGestureRecognizer(twice);
  fixWidth(*key, metrics.narrowKeyWidth);
  // Stored before updateShiftKey runs, since the key has no image until that call gives it one.
  shiftButton = key;
  // Image and tint follow the shift state.
  updateShiftKey();
  return key;
}

// Acts on lift inside the key, through a pointer to a controller method that takes no arguments.
// The caller still has to set the title font and the width.
std::shared_ptr<Button> KeyboardViewController::makeToggleKey(
    const std::string& title, std::string actionName, void (KeyboardViewController::*action)()) {
  const auto colors = keyColors(KeyColors::KeyClass::special);
  const auto key = Button::systemButton();
  key->setTitle(title);
  paintKey(*key, colors);
  key->addTarget(std::move(actionName), whileAlive<platform::Control>(action),
                 ControlEvents::touchUpInside);
  return key;
}

}  // namespace keyboard

namespace keyboard {

// Reads the colour settings at the time of the call, so a changed setting shows on keys painted
// afterwards and not on those already built.
KeyColors KeyboardViewController::keyColors(KeyColors::KeyClass keyClass) const {
  return KeyColors::forClass(keyClass, letterKeyColor, specialKeyColor, textColor);
}

// Titles and template symbols both take the foreground, so one call serves every kind of key.
void KeyboardViewController::paintKey(platform::Button& key, const KeyColors& colors) const {
  key.setTitleColor(colors.foreground);
  key.setTintColor(colors.foreground);
  key.setBackgroundColor(colors.background);
  key.setCornerRadius(keyCornerRadius);
}

}  // namespace keyboard

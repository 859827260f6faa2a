/*
 * Checks the rows of keys the keyboard builds: their labels by page and language, their heights
 * and margins, the actions and gesture recognizers on the keys, and what a tap on a page or
 * language key changes. The tests store settings in the device's suite or set the controller's
 * state directly, have the rows built, and read them back through rowLabels() and findKey().
 * Settings and traits go in before the view loads, while a new page, language or shift state is
 * followed by rebuildKeys(). The last group moves between pages and languages by tapping keys
 * through the host.
 */
#include <gtest/gtest.h>

#include "platform/ui/render/ViewRenderer.h"
#include "platform/ui/touches/LongPressGestureRecognizer.h"
#include "platform/ui/touches/TapGestureRecognizer.h"
#include "platform/ui/views/GestureRecognizer.h"
#include "tests/keyboard/KeyboardFixture.h"

namespace keyboard {
namespace {

using platform::ControlEvents;
using platform::KeyboardType;
using Rows = std::vector<std::string>;

// The bottom row of the Latin letters page for a field that asks for no special extras. The
// language key names the language it switches to, so RU stands here while Latin is active.
const std::string kBottomLatin = "123 RU [globe] , space . [arrow.turn.down.left]";

class KeyboardRowsTest : public KeyboardFixture {
 protected:
  // The rebuild comes after both assignments, so the rows are built from the new pair. Callers
  // load the view first.
  Rows rowsFor(KeyboardPage page, KeyboardLanguage language) {
    controller().currentPage = page;
    controller().currentLanguage = language;
    controller().rebuildKeys();
    return rowLabels();
  }
};

TEST_F(KeyboardRowsTest, EveryPageInBothLanguages) {
  struct Case {
    KeyboardPage page;
    KeyboardLanguage language;
    Rows rows;
  };
  // The Cyrillic letter rows hold 11, 11 and 9 letters against 10, 9 and 7 in Latin. The first key
  // of the punctuation row leads to the other non-letter page: #+= on numbers, 123 on symbols.
  const Case cases[] = {
      {KeyboardPage::letters,
       KeyboardLanguage::latin,
       {"1 2 3 4 5 6 7 8 9 0", "q w e r t y u i o p", "a s d f g h j k l",
        "[shift] z x c v b n m [delete.left.fill]", kBottomLatin}},
      {KeyboardPage::letters,
       KeyboardLanguage::cyrillic,
       {"1 2 3 4 5 6 7 8 9 0", "й ц у к е н г ш щ з х", "ф ы в а п р о л д ж э",
        "[shift] я ч с м и т ь б ю [delete.left.fill]",
        "123 EN [globe] , space  RU . [arrow.turn.down.left]"}},
      {KeyboardPage::numbers,
       KeyboardLanguage::latin,
       {"1 2 3 4 5 6 7 8 9 0", "- / : ; ( ) $ & @ \"", "#+= . , ? ! ' [delete.left.fill]",
        "ABC RU [globe] space [arrow.turn.down.left]"}},
      {KeyboardPage::numbers,
       KeyboardLanguage::cyrillic,
       {"1 2 3 4 5 6 7 8 9 0", "- / : ; ( ) $ & @ \"", "#+= . , ? ! ' [delete.left.fill]",
        "ABC EN [globe] space  RU [arrow.turn.down.left]"}},
      {KeyboardPage::symbols,
       KeyboardLanguage::latin,
       {"[ ] { } # % ^ * + =", "_ \\ | ~ < > € £ ¥ •", "123 . , ? ! ' [delete.left.fill]",
        "ABC RU [globe] space [arrow.turn.down.left]"}},
  };
  // The view is loaded once and the cases share the controller, so each case also shows that a
  // rebuild leaves no keys of the page before.
  controller().loadViewIfNeeded();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.page) << "/" << static_cast<int>(c.language));
    EXPECT_EQ(rowsFor(c.page, c.language), c.rows);
  }
}

TEST_F(KeyboardRowsTest, ExtrasBesideTheSpaceBarFollowTheFieldOnTheLettersPageOnly) {
  struct Case {
    std::optional<std::int64_t> type;
    std::string letters;
  };
  // Types 3 and 10 put a full stop before the space bar and a slash after it, and 7 puts @ before
  // it and a full stop after. A value the keyboard has no rule for, such as 12345, gets the
  // ordinary comma and full stop, as does a field that reports no type.
  const Case cases[] = {
      {0, kBottomLatin},
      {3, "123 RU [globe] . space / [arrow.turn.down.left]"},
      {10, "123 RU [globe] . space / [arrow.turn.down.left]"},
      {7, "123 RU [globe] @ space . [arrow.turn.down.left]"},
      {4, kBottomLatin},
      {12345, kBottomLatin},
      {std::nullopt, kBottomLatin},
  };
  // Called for its side effect: it makes the host, whose field supplies the keyboard type, before
  // the view loads.
  host();
  controller().loadViewIfNeeded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type ? std::to_string(*c.type) : "not reported");
    // The type changes without a change of focus, so it is the rebuild inside rowsFor() that has
    // to pick it up.
    host().field().setKeyboardType(
        c.type ? std::optional<KeyboardType>(static_cast<KeyboardType>(*c.type)) : std::nullopt);
    EXPECT_EQ(rowsFor(KeyboardPage::letters, KeyboardLanguage::latin).back(), c.letters);
    // The numbers page has no extras beside its space bar, so one string holds for the whole
    // table.
    EXPECT_EQ(rowsFor(KeyboardPage::numbers, KeyboardLanguage::latin).back(),
              "ABC RU [globe] space [arrow.turn.down.left]");
  }
}

TEST_F(KeyboardRowsTest, CustomRowSitsAboveTheBottomRowOnEveryPage) {
  // Four characters, the last of them a blank, make four keys. In the joined labels the blank key
  // follows its separator, hence the two blanks at the end of the expected row.
  ASSERT_TRUE(settings().setString("kb_customCharacters", "ăî€ "));
  controller().loadViewIfNeeded();
  for (const KeyboardPage page :
       {KeyboardPage::letters, KeyboardPage::numbers, KeyboardPage::symbols}) {
    const Rows rows = rowsFor(page, KeyboardLanguage::latin);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2], "ă î €  ");
  }
  // Character keys, even on the letters page: they are not LetterKeys.
  controller().currentPage = KeyboardPage::letters;
  // The loop above ended on the symbols page, so the letters page has to be built again before its
  // key types are looked at.
  controller().rebuildKeys();
  const auto& arranged = controller().keysContainer->arrangedSubviews();
  // Counting from the end finds the custom row however many rows stand above it: the bottom row is
  // last and the custom row comes just before.
  const auto customRow =
      std::dynamic_pointer_cast<platform::StackView>(arranged[arranged.size() - 2]);
  ASSERT_TRUE(customRow);
  for (const auto& key : customRow->arrangedSubviews()) {
    EXPECT_FALSE(dynamic_cast<KeyboardViewController::LetterKey*>(key.get()));
  }
}

TEST_F(KeyboardRowsTest, NumbersPageShowsItsDigitsWhateverTheNumberRowSetting) {
  ASSERT_TRUE(settings().setBool("kb_showNumberRow", false));
  controller().loadViewIfNeeded();
  // With the setting off, the letters page starts at its first letter row. The digits of the
  // numbers page are part of that page and stay.
  EXPECT_EQ(rowsFor(KeyboardPage::letters, KeyboardLanguage::latin).front(), "q w e r t y u i o p");
  EXPECT_EQ(rowsFor(KeyboardPage::numbers, KeyboardLanguage::latin).front(), "1 2 3 4 5 6 7 8 9 0");
}

// A keyboard's height is the sum of its rows, 6 points between rows, 12 for the insets and 60 for
// the clip strip when it is shown. With the defaults that is 4 x 44 + 58 = 234 for the rows, 4 x 6
// = 24 for the gaps, then 12 and 60, which makes 330.
TEST_F(KeyboardRowsTest, KeyboardHeightCountsRowsGapsAndTheStripAllowance) {
  struct Case {
    const char* name;
    bool fullAccess;
    std::function<void(platform::UserDefaults&)> settings;
    KeyboardPage page;
    double height;
  };
  // Dropping the number row takes away 44 + 6, giving 280. A custom row of 30 adds 36, giving 366.
  // A first row of 50 and a bottom row of 40 change the sum by +6 and -18, giving 318. The numbers
  // and symbols pages have four rows: 3 x 44 + 58 + 3 x 6 + 12 + 60 = 280. Lacking full access
  // costs the same 60 points as switching the strip off.
  const Case cases[] = {
      {"default", true, [](platform::UserDefaults&) {}, KeyboardPage::letters, 330},
      {"no number row", true, [](auto& s) { s.setBool("kb_showNumberRow", false); },
       KeyboardPage::letters, 280},
      {"no full access", false, [](platform::UserDefaults&) {}, KeyboardPage::letters, 270},
      {"strip off", true, [](auto& s) { s.setBool("kb_showClipStrip", false); },
       KeyboardPage::letters, 270},
      {"custom row", true, [](auto& s) { s.setString("kb_customCharacters", "x"); },
       KeyboardPage::letters, 380},
      {"custom row height", true,
       [](auto& s) {
         s.setString("kb_customCharacters", "x");
         s.setNumber("kb_h_customRow", 30);
       },
       KeyboardPage::letters, 366},
      {"row heights", true,
       [](auto& s) {
         s.setNumber("kb_h_row1", 50);
         s.setNumber("kb_h_bottomRow", 40);
       },
       KeyboardPage::letters, 318},
      {"numbers page", true, [](platform::UserDefaults&) {}, KeyboardPage::numbers, 280},
      {"symbols page", true, [](platform::UserDefaults&) {}, KeyboardPage::symbols, 280},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings live on disk under this directory, so removing it clears what the case before
    // stored. The suite object is opened after the removal.
    std::filesystem::remove_all(deviceRoot() / "Preferences");
    auto suite = settings();
    c.settings(suite);
    // The old controller goes before the new traits are set, so that the next host() call builds a
    // keyboard from this case's settings and access.
    dropKeyboard();
    traits().hasFullAccess = c.fullAccess;
    host().present();
    // The page changes after the keyboard is on screen, so the rebuild must also update the
    // height. The constraint and the height the host sees have to agree.
    controller().currentPage = c.page;
    controller().rebuildKeys();
    EXPECT_EQ(controller().heightConstraint->constant(), c.height);
    EXPECT_EQ(host().keyboardHeight(), c.height);
  }
}

TEST_F(KeyboardRowsTest, RowsTakeTheirHeightAndMarginsFromTheirRoles) {
  // Both numbers differ from the defaults of 44 and 0, so a row that ignored its stored values
  // would fail.
  ASSERT_TRUE(settings().setNumber("kb_h_row2", 51));
  ASSERT_TRUE(settings().setNumber("kb_p_row2", 17));
  controller().loadViewIfNeeded();
  // Index 2 is row2 because the number row and row1 come before it; with the number row switched
  // off the index would shift.
  const auto row2 = std::dynamic_pointer_cast<platform::StackView>(
      controller().keysContainer->arrangedSubviews()[2]);
  ASSERT_TRUE(row2);
  EXPECT_TRUE(row2->isLayoutMarginsRelativeArrangement());
  // The margin applies to the left and right sides, with nothing added above or below.
  EXPECT_EQ(row2->layoutMargins(), (platform::EdgeInsets{0, 17, 0, 17}));
  ASSERT_FALSE(row2->constraints().empty());
  // The test relies on the height constraint being the last one in the row's list. The emptiness
  // check comes first because back() on an empty vector is undefined.
  const auto& height = row2->constraints().back();
  EXPECT_EQ(height->firstAttribute(), platform::LayoutAttribute::height);
  EXPECT_EQ(height->constant(), 51);
  EXPECT_EQ(row2->distribution(), platform::StackView::Distribution::fillEqually);
  EXPECT_EQ(row2->spacing(), 5.0);
}

TEST_F(KeyboardRowsTest, RowHeightsAreKeptToWhatCanBeDrawn) {
  struct Case {
    double stored;
    double rowHeight;
    double keyboardHeight;  // six rows: number row and custom row shown, strip shown
  };
  // Heights are held between 0 and 300, and values inside that range, such as 299.5, stay as they
  // are. The rest of the keyboard takes 5 x 6 + 12 + 60 = 102 points, so six rows of 0 give 102,
  // six of 299.5 give 1797 + 102 = 1899, and six of 300 give 1902.
  const Case cases[] = {
      {-500, 0, 102},   {-0.5, 0, 102},   {299.5, 299.5, 1899},
      {300, 300, 1902}, {1e6, 300, 1902}, {1e303, 300, 1902},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::filesystem::remove_all(deviceRoot() / "Preferences");
    auto suite = settings();
    ASSERT_TRUE(suite.setString("kb_customCharacters", "x"));
    // The same value goes to six roles, so the expected total is six times the row height plus the
    // fixed part. A role added to the letters page would have to be listed here too.
    for (const char* role :
         {"numberRow", "row1", "row2", "functionRow", "customRow", "bottomRow"}) {
      ASSERT_TRUE(suite.setNumber(std::string("kb_h_") + role, c.stored));
    }
    // A new keyboard is needed for each stored value. The one from the last case outlives the loop
    // at 1902 points, and the render below draws it at three times that size.
    dropKeyboard();
    host().present();
    EXPECT_EQ(controller().rowHeight(KeyboardRowRole::customRow), c.rowHeight);
    EXPECT_EQ(controller().heightConstraint->constant(), c.keyboardHeight);
    EXPECT_EQ(host().keyboardHeight(), c.keyboardHeight);
  }
  // The tallest keyboard still draws at the phone's scale.
  EXPECT_TRUE(
      platform::ViewRenderer::shared().render(controller().view(), 3, platform::Appearance::light));
}

TEST_F(KeyboardRowsTest, KeysAreWiredToTheirActions) {
  controller().loadViewIfNeeded();
  struct Case {
    std::string key;
    ControlEvents event;
    std::vector<std::string> actions;
  };
  // Delete starts on touch down, and lifting inside, lifting outside, cancelling and dragging off
  // the key lead to the same ending action, so a hold is ended in each of these ways. Shift has no
  // control actions for these events because its taps come through gesture recognizers.
  const Case cases[] = {
      {"q", ControlEvents::touchDown, {"letterKeyTouchDown:"}},
      {"1", ControlEvents::touchDown, {"letterKeyTouchDown:"}},
      {"a", ControlEvents::touchDown, {"letterKeyTouchDownWithDiacritics:"}},
      {"t", ControlEvents::touchDown, {"letterKeyTouchDownWithDiacritics:"}},
      {",", ControlEvents::touchDown, {""}},
      {"123", ControlEvents::touchUpInside, {"numbersToggleTapped"}},
      {"RU", ControlEvents::touchUpInside, {"langToggleTapped"}},
      {"[globe]", ControlEvents::touchUpInside, {"globeTapped"}},
      {"space", ControlEvents::touchDown, {"spaceTapped"}},
      {"[arrow.turn.down.left]", ControlEvents::touchDown, {"returnTapped"}},
      {"[delete.left.fill]", ControlEvents::touchDown, {"deleteTouchDown"}},
      {"[delete.left.fill]", ControlEvents::touchUpInside, {"deleteTouchUp"}},
      {"[delete.left.fill]", ControlEvents::touchUpOutside, {"deleteTouchUp"}},
      {"[delete.left.fill]", ControlEvents::touchCancel, {"deleteTouchUp"}},
      {"[delete.left.fill]", ControlEvents::touchDragExit, {"deleteTouchUp"}},
      {"[shift]", ControlEvents::touchDown, {}},
      {"[shift]", ControlEvents::touchUpInside, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto key = findKey(c.key);
    ASSERT_TRUE(key);
    // The whole list is compared, so an extra action on the same event fails the test as well as a
    // missing one.
    EXPECT_EQ(key->actionNames(c.event), c.actions);
  }
}

TEST_F(KeyboardRowsTest, OnlyLatinASITGetTheLongPress) {
  controller().loadViewIfNeeded();
  for (const std::string letter :
       {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "a", "s", "d", "f",
        "g", "h", "j", "k", "l", "z", "x", "c", "v", "b", "n", "m", "1"}) {
    SCOPED_TRACE(letter);
    const auto key = findKey(letter);
    ASSERT_TRUE(key);
    const bool variants = letter == "a" || letter == "i" || letter == "s" || letter == "t";
    // The count is checked for letters without variants too, so a recognizer attached to the wrong
    // key is caught. It also guards the front() call below.
    ASSERT_EQ(key->gestureRecognizers().size(), variants ? 1u : 0u);
    if (variants) {
      const auto* press = dynamic_cast<platform::LongPressGestureRecognizer*>(
          key->gestureRecognizers().front().get());
      ASSERT_TRUE(press);
      EXPECT_EQ(press->minimumPressDuration(), 0.35);
      EXPECT_EQ(press->actionName(), "letterKeyLongPressed:");
    }
  }
  // The Cyrillic look-alikes of a, s and t have none.
  controller().currentLanguage = KeyboardLanguage::cyrillic;
  // The strings in the next loop are Cyrillic letters, even where they look Latin. They can be
  // found only after this rebuild has replaced the Latin rows.
  controller().rebuildKeys();
  for (const std::string letter : {"а", "с", "т", "и"}) {
    const auto key = findKey(letter);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->gestureRecognizers().empty());
    EXPECT_EQ(key->actionNames(ControlEvents::touchDown),
              std::vector<std::string>{"letterKeyTouchDown:"});
  }
}

TEST_F(KeyboardRowsTest, ShiftKeyHasATapThatWaitsForTheDoubleTap) {
  controller().loadViewIfNeeded();
  auto shift = findKey("[shift]");
  ASSERT_TRUE(shift);
  // shiftButton is a weak reference, so lock() gives the button only while something else owns it.
  // It must be the same object that stands in the rows.
  EXPECT_EQ(controller().shiftButton.lock(), shift);
  ASSERT_EQ(shift->gestureRecognizers().size(), 2u);
  // The order matters to this test: the single tap is read at index 0 and the double tap at index
  // 1.
  const auto* single =
      dynamic_cast<platform::TapGestureRecognizer*>(shift->gestureRecognizers()[0].get());
  const auto* twice =
      dynamic_cast<platform::TapGestureRecognizer*>(shift->gestureRecognizers()[1].get());
  ASSERT_TRUE(single && twice);
  EXPECT_EQ(single->actionName(), "shiftSingleTapped");
  EXPECT_EQ(single->numberOfTapsRequired(), 1);
  EXPECT_EQ(twice->actionName(), "shiftDoubleTapped");
  EXPECT_EQ(twice->numberOfTapsRequired(), 2);

  // No shift key on the numbers page: the weak reference empties with the old rows.
  shift = nullptr;
  // The local shared pointer is cleared first, since it would keep the old button alive and lock()
  // would still return it.
  controller().currentPage = KeyboardPage::numbers;
  controller().rebuildKeys();
  EXPECT_FALSE(controller().shiftButton.lock());
}

TEST_F(KeyboardRowsTest, LetterTitlesFollowTheShiftStateDigitsDoNot) {
  controller().loadViewIfNeeded();
  // Both shiftOnce here and locked further down give capital titles, and the number row reads the
  // same as in lower case.
  controller().shiftState = ShiftState::shiftOnce;
  controller().rebuildKeys();
  EXPECT_EQ(rowLabels()[0], "1 2 3 4 5 6 7 8 9 0");
  EXPECT_EQ(rowLabels()[1], "Q W E R T Y U I O P");
  controller().currentLanguage = KeyboardLanguage::cyrillic;
  controller().shiftState = ShiftState::locked;
  controller().rebuildKeys();
  EXPECT_EQ(rowLabels()[1], "Й Ц У К Е Н Г Ш Щ З Х");
  const auto key = std::dynamic_pointer_cast<KeyboardViewController::LetterKey>(findKey("Й"));
  ASSERT_TRUE(key);
  // The title is a capital, but the key still carries its lower-case letter.
  EXPECT_EQ(key->baseChar, "й");
}

TEST_F(KeyboardRowsTest, RebuildingReplacesEveryKeyAndTheGlobeReference) {
  controller().loadViewIfNeeded();
  const auto oldGlobe = controller().globeButton;
  // Held weakly so that the test itself does not keep the old row alive, which would hide whether
  // the rebuild let it go.
  const std::weak_ptr<platform::View> oldRow = controller().keysContainer->arrangedSubviews()[0];
  controller().rebuildKeys();
  EXPECT_NE(controller().globeButton, oldGlobe);
  EXPECT_TRUE(oldRow.expired()) << "old rows are dropped, not kept around";
  EXPECT_EQ(controller().keysContainer->arrangedSubviews().size(), 5u);
}

}  // namespace
}  // namespace keyboard

namespace keyboard {
namespace {

// These tests reach pages and languages through taps, so they have no use for rowsFor().
class PageKeysTest : public KeyboardFixture {};

// Touching the page, symbols and language keys, as a user does.
TEST_F(PageKeysTest, PageAndLanguageKeysMoveByTheTable) {
  host().present();
  const auto touch = [&](const std::string& label) {
    // ASSERT_TRUE inside a lambda leaves the lambda, not the test. A missing key is reported and
    // its tap skipped, and the loop goes on to the next step.
    const auto key = findKey(label);
    ASSERT_TRUE(key) << label;
    host().tap(*key);
  };
  struct Step {
    const char* key;
    KeyboardPage page;
    KeyboardLanguage language;
  };
  // The steps build on each other, starting from the Latin letters page, so their order cannot be
  // changed freely. The language key keeps the page, as RU does on symbols, and the page keys keep
  // the language.
  const Step steps[] = {
      {"123", KeyboardPage::numbers, KeyboardLanguage::latin},
      {"#+=", KeyboardPage::symbols, KeyboardLanguage::latin},
      {"RU", KeyboardPage::symbols, KeyboardLanguage::cyrillic},
      {"123", KeyboardPage::numbers, KeyboardLanguage::cyrillic},
      {"ABC", KeyboardPage::letters, KeyboardLanguage::cyrillic},
      {"EN", KeyboardPage::letters, KeyboardLanguage::latin},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    // The key is looked up by label at each step because the keys on show differ from page to
    // page.
    touch(step.key);
    EXPECT_EQ(controller().currentPage, step.page);
    EXPECT_EQ(controller().currentLanguage, step.language);
  }
}

TEST_F(PageKeysTest, ThePageKeysClearTheAutomaticPageAndKeepTheShiftState) {
  // Set before presenting, so the keyboard appears on the numbers page by its own choice and
  // raises the flag checked below.
  host().field().setKeyboardType(platform::KeyboardType::numberPad);
  host().present();
  ASSERT_TRUE(controller().autoSwitchedToNumbersPage);
  controller().shiftState = ShiftState::shiftOnce;
  host().tap(*findKey("#+="));
  EXPECT_FALSE(controller().autoSwitchedToNumbersPage);
  EXPECT_EQ(controller().shiftState, ShiftState::shiftOnce);
  // A default field now leaves the user's page alone.
  host().focusField(platform::KeyboardType::defaultType);
  // The tap on #+= led to the symbols page and cleared the flag, so moving to a default field does
  // not bring the letters back.
  EXPECT_EQ(controller().currentPage, KeyboardPage::symbols);
}

}  // namespace
}  // namespace keyboard

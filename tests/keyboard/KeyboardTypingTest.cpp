/*
 * Plays touches on a presented keyboard, moves its run loop forward by hand, and checks what came
 * out: the text field's contents and recorded calls, the shift state, key titles and image, the
 * delete timers and the haptics. Keys are mostly found by the title they show at that moment, so a
 * test has to ask for "Q" rather than "q" once shift is on. Time passes only where a test advances
 * the loop, which gives double taps and delete repeats exact moments to be checked against.
 * Settings and traits that shape an appearance are set before the keyboard is presented.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/touches/TapGestureRecognizer.h"
#include "tests/keyboard/KeyboardFixture.h"

namespace keyboard {
namespace {

using Call = platform::TextFieldProxy::Call;
using Haptic = platform::InputViewHost::Haptic;

// Gives failures a readable state. A value outside the three enumerators falls out of the switch
// and becomes "?".
std::string stateName(ShiftState state) {
  switch (state) {
    case ShiftState::lower:
      return "lower";
    case ShiftState::shiftOnce:
      return "shiftOnce";
    case ShiftState::locked:
      return "locked";
  }
  return "?";
}

class KeyboardTypingTest : public KeyboardFixture {
 protected:
  platform::TextFieldProxy& field() { return host().field(); }

  // Puts the keyboard in `state` the way the shift key leaves it: state, key and titles together.
  void setShift(ShiftState state) {
    // The field alone would leave the shift key's image and the letter titles behind, and tapKey
    // finds letters by title, so both are refreshed after it.
    controller().shiftState = state;
    controller().updateShiftKey();
    controller().refreshLetterTitles(*controller().keysContainer);
  }

  // Gives an empty string both when the shift key is gone and when it has no image, so a missing
  // key shows up as a failed comparison rather than a crash.
  std::string shiftSymbol() {
    const auto key = controller().shiftButton.lock();
    if (!key || !key->image()) return "";
    return key->image()->symbolName();
  }

  // Touches the key labelled `label` (as in rowLabels) and lifts inside it.
  void tapKey(const std::string& label) {
    // The label must match the key's present title. ASSERT_TRUE returns from this helper only, so
    // after a missing key the calling test runs on with its remaining steps.
    const auto key = findKey(label);
    ASSERT_TRUE(key) << "no key " << label;
    host().tap(*key);
  }

  // Sends one tap and lets no time pass. Its effect waits for the double-tap window, so a test for
  // a single tap calls letDoubleTapWindowLapse() next.
  void tapShift() {
    const auto key = controller().shiftButton.lock();
    ASSERT_TRUE(key);
    host().tap(*key);
  }

  // Lets the shift key's double-tap window lapse, so a pending single tap takes effect.
  void letDoubleTapWindowLapse() {
    // The extra hundredth of a second lands the loop past the end of the window rather than right
    // on it.
    loop().advance(platform::TapGestureRecognizer::kMultipleTapInterval + 0.01);
  }

  // Takes the list's size from an earlier moment and returns what was added after it. The count
  // must not exceed the present size, or the range would start past the end.
  std::vector<Haptic> hapticsSince(std::size_t count) {
    const auto& all = host().haptics();
    return {all.begin() + static_cast<std::ptrdiff_t>(count), all.end()};
  }
};

// --- Shift -------------------------------------------------------------------------------------

TEST_F(KeyboardTypingTest, ShiftMovesThroughItsTransitionTable) {
  enum class Event { singleTap, doubleTap, letterTyped };
  struct Case {
    ShiftState from;
    Event event;
    ShiftState to;
    const char* typed;  // what the key "q" typed, for letterTyped
  };
  // Three states by three events. A double tap ends in locked from each state, even locked itself,
  // while a single tap leaves locked for lower and does not pass through shiftOnce.
  const Case cases[] = {
      {ShiftState::lower, Event::singleTap, ShiftState::shiftOnce, ""},
      {ShiftState::shiftOnce, Event::singleTap, ShiftState::lower, ""},
      {ShiftState::locked, Event::singleTap, ShiftState::lower, ""},
      {ShiftState::lower, Event::doubleTap, ShiftState::locked, ""},
      {ShiftState::shiftOnce, Event::doubleTap, ShiftState::locked, ""},
      {ShiftState::locked, Event::doubleTap, ShiftState::locked, ""},
      {ShiftState::lower, Event::letterTyped, ShiftState::lower, "q"},
      {ShiftState::shiftOnce, Event::letterTyped, ShiftState::lower, "Q"},
      {ShiftState::locked, Event::letterTyped, ShiftState::locked, "Q"},
  };
  const std::map<ShiftState, std::string> symbols{{ShiftState::lower, "shift"},
                                                  {ShiftState::shiftOnce, "shift.fill"},
                                                  {ShiftState::locked, "capslock.fill"}};
  host().present();
  for (const Case& c : cases) {
    SCOPED_TRACE(stateName(c.from) + " event " + std::to_string(static_cast<int>(c.event)));
    // All rows share one presented keyboard, so each sets its own starting state and empties the
    // field rather than relying on how the row before ended.
    setShift(c.from);
    field().setText("");
    switch (c.event) {
      case Event::singleTap:
        tapShift();
        // Without this the tap would still be pending at the checks below, and the first tap of
        // the next row could pair with it.
        letDoubleTapWindowLapse();
        break;
      case Event::doubleTap:
        tapShift();
        // A tenth of a second keeps the second tap inside the window, so the two count as one
        // double tap.
        loop().advance(0.1);
        tapShift();
        // Nothing else is pending: time passing afterwards changes nothing.
        letDoubleTapWindowLapse();
        break;
      case Event::letterTyped:
        // Both shiftOnce and locked show capital titles, so only lower finds the key under "q".
        tapKey(c.from == ShiftState::lower ? "q" : "Q");
        break;
    }
    EXPECT_EQ(stateName(controller().shiftState), stateName(c.to));
    EXPECT_EQ(field().text(), c.typed);
    EXPECT_EQ(shiftSymbol(), symbols.at(c.to));
    const bool upper = c.to != ShiftState::lower;
    EXPECT_TRUE(findKey(upper ? "Q" : "q")) << "letter titles follow the state";
    // Looking for the other case as well shows that the title was replaced, not that a second key
    // turned up.
    EXPECT_FALSE(findKey(upper ? "q" : "Q"));
  }
}

TEST_F(KeyboardTypingTest, SingleTapWaitsForTheDoubleTapToFailAndDoubleTapSkipsShiftOnce) {
  host().present();
  std::vector<std::string> seen;
  tapShift();
  seen.push_back(stateName(controller().shiftState));
  // Stops 0.05 s before the window ends, where the tap must still have had no effect.
  loop().advance(platform::TapGestureRecognizer::kMultipleTapInterval - 0.05);
  seen.push_back(stateName(controller().shiftState));
  letDoubleTapWindowLapse();
  seen.push_back(stateName(controller().shiftState));
  EXPECT_EQ(seen, (std::vector<std::string>{"lower", "lower", "shiftOnce"}));

  // Between the two taps of a double tap the keyboard stays lower case.
  setShift(ShiftState::lower);
  tapShift();
  loop().advance(0.1);
  EXPECT_EQ(controller().shiftState, ShiftState::lower);
  EXPECT_TRUE(findKey("q"));
  tapShift();
  // Checked with no further wait: the second tap locks at once, whereas a single tap has to wait
  // out the window.
  EXPECT_EQ(controller().shiftState, ShiftState::locked);
}

TEST_F(KeyboardTypingTest, EachAppearanceStartsFromTheAutoCapitalizeSetting) {
  struct Case {
    bool autoCapitalize;
    ShiftState leftIn;
    ShiftState startsIn;
  };
  const Case cases[] = {
      {true, ShiftState::locked, ShiftState::shiftOnce},
      {true, ShiftState::lower, ShiftState::shiftOnce},
      {false, ShiftState::locked, ShiftState::lower},
      {false, ShiftState::shiftOnce, ShiftState::lower},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.autoCapitalize ? "on, " : "off, ") + stateName(c.leftIn));
    // Stored before the keyboard is presented, because the setting is read on appearance.
    ASSERT_TRUE(settings().setBool("kb_autoCapitalize", c.autoCapitalize));
    host().present();
    // Leaves the first appearance in a state that differs from the expected start, so a state
    // carried over to the second appearance would be caught.
    setShift(c.leftIn);
    host().dismiss();
    host().present();
    EXPECT_EQ(stateName(controller().shiftState), stateName(c.startsIn));
    field().setText("");
    const bool upper = c.startsIn != ShiftState::lower;
    tapKey(upper ? "W" : "w");
    EXPECT_EQ(field().text(), upper ? "W" : "w");
    // The next row changes the setting, and its first present() has to be a new appearance.
    host().dismiss();
  }
}

// Nothing before the cursor counts: only the setting, read on appearance, capitalises.
TEST_F(KeyboardTypingTest, SentenceEndsDoNotCapitalise) {
  host().present();
  setShift(ShiftState::lower);
  // Keys that show an image are named by its symbol in brackets; this one is return. The five taps
  // give "e", ".", a newline, a space and "e", with the last letter following both a full stop and
  // a line break.
  for (const char* label : {"e", ".", "[arrow.turn.down.left]", "space", "e"}) tapKey(label);
  EXPECT_EQ(field().text(), "e.\n e");
  EXPECT_EQ(controller().shiftState, ShiftState::lower);
}

// --- Letters ----------------------------------------------------------------------------------

TEST_F(KeyboardTypingTest, CapitalsComeFromFullUnicodeUpperCasing) {
  // Each of these letters takes more than one byte in UTF-8, so upper-casing byte by byte as ASCII
  // would leave them as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"й", "Й"}, {"щ", "Щ"}, {"ё", "Ё"}, {"ș", "Ș"},
      {"ț", "Ț"}, {"ă", "Ă"}, {"â", "Â"}, {"î", "Î"},
  };
  host().present();
  for (const auto& [lower, upper] : cases) {
    SCOPED_TRACE(lower);
    setShift(ShiftState::locked);
    field().setText("");
    // Handed straight to the controller in lower case, so the result does not depend on which
    // language or page has a key for the letter.
    controller().insertLetter(lower);
    EXPECT_EQ(field().text(), upper);
  }
}

TEST_F(KeyboardTypingTest, CyrillicKeysTypeTheirCapitalAndTitleItInShiftOnce) {
  host().present();
  tapKey("RU");
  setShift(ShiftState::shiftOnce);
  EXPECT_TRUE(findKey("Й"));
  EXPECT_TRUE(findKey("Ж"));
  tapKey("Й");
  // The capital before it used up shiftOnce, so this key is already back under its lower case
  // title.
  tapKey("ж");
  EXPECT_EQ(field().text(), "Йж");
  EXPECT_TRUE(findKey("й"));
  EXPECT_FALSE(findKey("Й"));
}

// A key with variants types its letter at once and remembers itself, so a long press that follows
// can take that provisional letter back.
TEST_F(KeyboardTypingTest, KeysWithVariantsTypeAtOnceAndMarkTheLetterProvisional) {
  host().present();
  setShift(ShiftState::shiftOnce);
  const auto key = findKey("S");
  ASSERT_TRUE(key);
  // The finger stays down here, so the checks before touchUp() show that both the letter and the
  // end of shiftOnce come from the touch down, and the one after it that lifting adds no second
  // "S".
  host().touchDown(1, host().centerOf(*key));
  EXPECT_EQ(field().text(), "S");
  EXPECT_EQ(controller().pendingDiacriticInsertKey.lock(), key);
  EXPECT_EQ(controller().shiftState, ShiftState::lower);
  host().touchUp(1, host().centerOf(*key));
  EXPECT_EQ(field().text(), "S");
}

// A digit has no capital, yet on the letters page it uses up shiftOnce as a letter does. The
// numbers page behaves differently, as the next test shows.
TEST_F(KeyboardTypingTest, NumberRowDigitsOnTheLettersPageEndShiftOnce) {
  host().present();
  setShift(ShiftState::shiftOnce);
  tapKey("1");
  EXPECT_EQ(field().text(), "1");
  EXPECT_EQ(controller().shiftState, ShiftState::lower);
  EXPECT_EQ(shiftSymbol(), "shift");
  EXPECT_TRUE(findKey("a"));
}

TEST_F(KeyboardTypingTest, ShiftOnceSurvivesAVisitToTheNumbersPage) {
  host().present();
  setShift(ShiftState::shiftOnce);
  tapKey("123");
  ASSERT_EQ(controller().currentPage, KeyboardPage::numbers);
  tapKey("1");
  tapKey("space");
  tapKey("ABC");
  ASSERT_EQ(controller().currentPage, KeyboardPage::letters);
  EXPECT_EQ(controller().shiftState, ShiftState::shiftOnce);
  EXPECT_EQ(shiftSymbol(), "shift.fill");
  // The capital held over from before the visit goes to this letter only; "b" follows in lower
  // case, which makes "1 Ab" with the digit and space typed on the other page.
  tapKey("A");
  tapKey("b");
  EXPECT_EQ(field().text(), "1 Ab");
}

// Plain keys type their character as it is and leave a pending capital for the next letter.
TEST_F(KeyboardTypingTest, PlainKeysIgnoreAndKeepTheShiftState) {
  // Stored before present(), so that the custom keys are there when the keyboard appears.
  ASSERT_TRUE(settings().setString("kb_customCharacters", "ăî"));
  host().present();
  setShift(ShiftState::shiftOnce);
  // Found and typed in lower case although shiftOnce is pending: a custom character is not treated
  // as a letter to capitalise.
  tapKey("ă");
  tapKey(",");
  EXPECT_EQ(controller().shiftState, ShiftState::shiftOnce);
  tapKey("123");
  tapKey("#+=");
  tapKey("[");
  EXPECT_EQ(field().text(), "ă,[");
  EXPECT_EQ(controller().shiftState, ShiftState::shiftOnce);
}

TEST_F(KeyboardTypingTest, SpaceAndReturnTypeOneCharacterAndKeepThePage) {
  struct Case {
    std::vector<std::string> toPage;
    KeyboardPage page;
  };
  const Case cases[] = {
      {{}, KeyboardPage::letters},
      {{"123"}, KeyboardPage::numbers},
      {{"123", "#+="}, KeyboardPage::symbols},
  };
  host().present();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.page));
    for (const auto& label : c.toPage) tapKey(label);
    ASSERT_EQ(controller().currentPage, c.page);
    field().setText("");
    // Cleared after the page changes and the reset of the text, so the recorded calls are those of
    // the two keys below.
    field().clearCalls();
    tapKey("space");
    tapKey("[arrow.turn.down.left]");
    EXPECT_EQ(field().calls(),
              (std::vector<Call>{{Call::Kind::insertText, " "}, {Call::Kind::insertText, "\n"}}));
    EXPECT_EQ(controller().currentPage, c.page);
    // The key paths in the table start from the letters page, so each row has to end there.
    if (c.page != KeyboardPage::letters) tapKey("ABC");
  }
}

TEST_F(KeyboardTypingTest, GlobeSwitchesToTheNextKeyboardAndTypesNothing) {
  host().present();
  tapKey("[globe]");
  EXPECT_EQ(host().inputModeSwitches(), 1);
  EXPECT_TRUE(field().calls().empty());
}

// --- Delete -----------------------------------------------------------------------------------

class DeleteRepeatTest : public KeyboardTypingTest {
 protected:
  void SetUp() override {
    host().present();
    // Ten letters, so the text left over also tells how many deletes took effect.
    field().setText("abcdefghij");
    // Delete times are kept relative to this moment. A test that touches down before advancing the
    // loop sees its first delete at 0.
    start_ = loop().now().sinceReferenceDate;
    field().setCallObserver([this](const Call& call) {
      if (call.kind == Call::Kind::deleteBackward)
        times_.push_back(loop().now().sinceReferenceDate - start_);
    });
    findDeleteKey();
  }

  // Called again for each round that may have presented the keyboard anew, so that touches aim at
  // the key now on screen.
  void findDeleteKey() {
    key_ = findKey("[delete.left.fill]");
    ASSERT_TRUE(key_);
  }

  platform::Point keyCenter() { return host().centerOf(*key_); }
  // Well below the key: outside it and outside the slack a held touch keeps around a control.
  platform::Point farBelow() {
    platform::Point p = keyCenter();
    p.y += 150;
    return p;
  }

  void expectTimes(const std::vector<double>& expected) {
    // The sizes must agree before the loop, which indexes times_ by the length of the expected
    // list. The tolerance below absorbs rounding in the added-up timer steps.
    ASSERT_EQ(times_.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(times_[i], expected[i], 1e-6);
  }

  // Seconds from start_ to each deleteBackward call the field received, in order.
  std::vector<double> times_;
  double start_ = 0;
  std::shared_ptr<platform::Button> key_;
};

// The first delete comes at touch down, the second at 0.53 s and the rest 0.08 s apart: 0.53 + 5 ×
// 0.08 = 0.93, while the next would fall at 1.01, after the finger has lifted. Seven of ten
// letters go, leaving "abc".
TEST_F(DeleteRepeatTest, HeldForOneSecondDeletesSevenOnTheRepeatSchedule) {
  host().touchDown(1, keyCenter());
  loop().advance(1.0);
  host().touchUp(1, keyCenter());
  loop().advance(2.0);
  expectTimes({0, 0.53, 0.61, 0.69, 0.77, 0.85, 0.93});
  EXPECT_EQ(field().text(), "abc");
  EXPECT_FALSE(controller().deleteRepeatDelayTimer);
  EXPECT_FALSE(controller().deleteRepeatTimer);
}

TEST_F(DeleteRepeatTest, EveryWayOfLettingGoStopsTheRepeat) {
  struct Case {
    const char* name;
    std::function<void()> letGo;
  };
  const Case cases[] = {
      {"up inside", [this] { host().touchUp(1, keyCenter()); }},
      {"up outside", [this] { host().touchUp(1, farBelow()); }},
      {"drag exit", [this] { host().touchMove(1, farBelow()); }},
      {"cancel", [this] { host().touchCancel(1); }},
      {"disappear", [this] { host().dismiss(); }},
  };
  for (const Case& c : cases) {
    // Once while waiting for the repeat, once while repeating.
    for (const double heldFor : {0.3, 0.7}) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(heldFor));
      // Only the "disappear" case takes the keyboard away; after the others it is still presented.
      if (!host().isPresented()) host().present();
      findDeleteKey();
      // Each round counts from zero. The text is not refilled, and the ten rounds send 25 deletes
      // against ten letters, so the test counts calls to the field rather than letters gone.
      times_.clear();
      start_ = loop().now().sinceReferenceDate;
      host().touchDown(1, keyCenter());
      loop().advance(heldFor);
      const std::size_t deletedWhileHeld = times_.size();
      EXPECT_EQ(deletedWhileHeld, heldFor < 0.53 ? 1u : 4u);  // 0, then 0.53, 0.61, 0.69
      c.letGo();
      // Long enough for a pending delay to run out and for a live repeat, one delete every 0.08 s,
      // to add about 25 more.
      loop().advance(2.0);
      EXPECT_EQ(times_.size(), deletedWhileHeld);
      EXPECT_FALSE(controller().deleteRepeatDelayTimer);
      EXPECT_FALSE(controller().deleteRepeatTimer);
      // End the touch where the case left the finger down.
      host().touchCancel(1);
    }
  }
}

// The first press alone would repeat at 0.53 s. Pressing again at 0.3 s deletes once and starts
// the wait over, so the repeat comes at 0.3 + 0.53 = 0.83 s. The release at 0.9 s is just ahead of
// the next one at 0.91 s.
TEST_F(DeleteRepeatTest, ASecondTouchDownRestartsTheDelayRatherThanAddingARepeat) {
  controller().deleteTouchDown();
  loop().advance(0.3);
  controller().deleteTouchDown();
  loop().advance(0.6);
  controller().deleteTouchUp();
  loop().advance(1.0);
  expectTimes({0, 0.3, 0.83});
}

TEST_F(DeleteRepeatTest, AKeyboardGoneMidHoldDeletesNoMore) {
  host().touchDown(1, keyCenter());
  // By now the repeat itself is running, not only its delay: deletes came at 0, 0.53, 0.61 and
  // 0.69 s.
  loop().advance(0.7);
  const std::size_t deleted = times_.size();
  field().setCallObserver(nullptr);
  dropKeyboard();
  loop().advance(2.0);
  EXPECT_EQ(times_.size(), deleted);
}

// --- Haptics ----------------------------------------------------------------------------------

TEST_F(KeyboardTypingTest, TypingKeysTapAndWarmUpTheGeneratorOthersStayQuiet) {
  struct Case {
    std::vector<std::string> before;  // keys tapped first to reach the page
    std::string key;
    bool haptic;
  };
  const Case cases[] = {
      {{}, "q", true},  // letter key
      {{}, "a", true},  // letter key with variants
      {{}, "1", true},  // number-row digit on the letters page
      {{}, ",", true},  // extra key beside space
      {{}, "space", true},
      {{}, "[arrow.turn.down.left]", true},
      {{}, "[delete.left.fill]", true},
      {{}, "[shift]", false},
      {{}, "123", false},
      {{}, "RU", false},
      {{}, "[globe]", false},
      {{"123"}, "5", true},  // plain character key
      {{"123"}, "#+=", false},
      {{"123"}, "ABC", false},
  };
  host().present();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    for (const auto& label : c.before) tapKey(label);
    // The rows name letters by their lower case titles, and the "[shift]" row leaves the keyboard
    // in shiftOnce.
    setShift(ShiftState::lower);
    // Counted after the keys that lead to the page, so that only the key under test is measured.
    const std::size_t before = host().haptics().size();
    tapKey(c.key);
    // Gives the shift key's delayed single tap time to take effect, so that a haptic coming with
    // it would be counted too.
    letDoubleTapWindowLapse();
    ASSERT_TRUE(controller().hapticGenerator);
    const auto style = controller().hapticGenerator->style();
    // The order matters: first the impact for this key, then the prepare that readies the
    // generator for the next one, both in the generator's own style.
    const std::vector<Haptic> expected =
        c.haptic
            ? std::vector<Haptic>{{Haptic::Kind::impact, style}, {Haptic::Kind::prepared, style}}
            : std::vector<Haptic>{};
    EXPECT_EQ(hapticsSince(before), expected);
    // Back to the Latin letters page for the next case.
    if (controller().currentPage != KeyboardPage::letters) tapKey("ABC");
    // The "RU" row leaves the Cyrillic letters up, where the keys of later rows could not be found
    // by their Latin titles.
    if (controller().currentLanguage != KeyboardLanguage::latin) tapKey("EN");
  }
}

TEST_F(KeyboardTypingTest, DeleteRepeatsAreSilent) {
  host().present();
  const std::size_t before = host().haptics().size();
  const auto key = findKey("[delete.left.fill]");
  ASSERT_TRUE(key);
  host().touchDown(1, host().centerOf(*key));
  loop().advance(1.0);
  host().touchUp(1, host().centerOf(*key));
  // One second of holding makes seven deletes, so a haptic for each would give fourteen entries
  // here.
  EXPECT_EQ(hapticsSince(before).size(), 2u) << "one impact and one prepare, at touch down";
}

TEST_F(KeyboardTypingTest, WithoutHapticsOrFullAccessKeysStillTypeSilently) {
  struct Case {
    const char* name;
    bool hapticEnabled;
    bool fullAccess;
  };
  const Case cases[] = {{"haptics off", false, true}, {"no full access", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(settings().setBool("kb_hapticEnabled", c.hapticEnabled));
    // Set before present(), like the setting above it. Each row switches off just one of the two
    // conditions, which shows that either is enough to silence the keys.
    traits().hasFullAccess = c.fullAccess;
    host().present();
    const std::size_t before = host().haptics().size();
    for (const char* label :
         {"q", "a", "1", ",", "space", "[arrow.turn.down.left]", "[delete.left.fill]"}) {
      tapKey(label);
    }
    // The seven keys type "q", "a", "1", a comma, a space and a newline, and then delete takes the
    // newline back.
    EXPECT_EQ(field().text(), "qa1, ");
    EXPECT_TRUE(hapticsSince(before).empty());
    // The next row expects the same text without clearing the field, so it needs a fresh keyboard
    // and an empty field.
    dropKeyboard();
  }
}

}  // namespace
}  // namespace keyboard

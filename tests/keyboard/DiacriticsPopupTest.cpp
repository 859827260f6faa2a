/*
 * Tests the popup of letter variants that a long press opens over a key. A simulated finger goes
 * down, the loop advances by the hold time, and moves, a lift or a cancel follow; results are read
 * from the popup's labels, the controller's fields and the log of calls that reached the text
 * field. The touch down already types the letter, so opening the popup deletes it again and the
 * lift types the highlighted one. That handover runs through pendingDiacriticInsertKey, which
 * several tests set by hand to single out one step. Tables of cases cover the candidates, the
 * popup's place, the tracking of the finger and whole presses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/touches/LongPressGestureRecognizer.h"
#include "tests/keyboard/KeyboardFixture.h"

namespace keyboard {
namespace {

using platform::Color;
using platform::Point;
using platform::Rect;
using Call = platform::TextFieldProxy::Call;

// Tests advance the loop by exactly this much to open the popup, so it has to agree with the long
// press time of the letter keys.
constexpr double kHoldSeconds = 0.35;

// Names each case of a table after its `name`.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.name;
  }
};

Point moved(Point point, double dx, double dy) {
  return Point{point.x + dx, point.y + dy};
}

class DiacriticsPopupTest : public KeyboardFixture {
 protected:
  // Uses EXPECT because a function that returns a value cannot use ASSERT. A missing key therefore
  // comes back null, and callers dereference it, so the label must be one on the current layout.
  std::shared_ptr<platform::Button> key(const std::string& label) {
    auto found = findKey(label);
    EXPECT_TRUE(found) << "no key " << label;
    return found;
  }
  // Gives the frame in the coordinates of the keyboard's view. The popup is a direct child of that
  // view, so its frame can be compared with this one.
  Rect frameInKeyboard(const platform::View& view) {
    return view.convertRect(view.bounds(), &controller().view());
  }
  // Finger 1 down on the key's centre and held until the long press begins.
  Point hold(const std::string& label) {
    const Point centre = host().centerOf(*key(label));
    host().touchDown(1, centre);
    loop().advance(kHoldSeconds);
    return centre;
  }
  const std::vector<Call>& calls() { return host().field().calls(); }
  // Counts over the whole log of the field, so a test about one step has to compare the counts
  // before and after it.
  int deletes() {
    int count = 0;
    for (const Call& call : calls()) count += call.kind == Call::Kind::deleteBackward ? 1 : 0;
    return count;
  }

  // Returns the labels in the order of the popup's subviews, which is the order of the candidates,
  // or nothing when no popup is open.
  std::vector<std::shared_ptr<platform::Label>> popupLabels() {
    std::vector<std::shared_ptr<platform::Label>> labels;
    if (!controller().diacriticPopup) return labels;
    for (const auto& subview : controller().diacriticPopup->subviews()) {
      if (auto label = std::dynamic_pointer_cast<platform::Label>(subview)) labels.push_back(label);
    }
    return labels;
  }
  std::vector<std::string> popupTexts() {
    std::vector<std::string> texts;
    for (const auto& label : popupLabels()) texts.push_back(label->text());
    return texts;
  }
  // The positions of the labels drawn grey (exactly one while a popup is shown).
  std::vector<int> highlighted() {
    std::vector<int> cells;
    for (const auto& label : popupLabels()) {
      // Labels carry the tag 100 plus their position, so tag 102 is position 2. Reading the colour
      // checks what is drawn, apart from the controller's own index.
      if (label->backgroundColor() == Color::gray()) cells.push_back(label->tag() - 100);
    }
    return cells;
  }
  bool popupInView() {
    return controller().diacriticPopup &&
           controller().diacriticPopup->superview().get() == &controller().view();
  }
};

// --- Which keys open a popup, and with what ---

struct CandidatesCase {
  const char* name;
  // GoogleTest finds this through the argument's type and prints the name in failure messages
  // instead of the raw bytes of the struct.
  friend void PrintTo(const CandidatesCase& c, std::ostream* out) { *out << c.name; }
  bool cyrillic;
  const char* key;
  std::vector<std::string> shown;  // empty: no popup
};

class PopupCandidatesTest : public DiacriticsPopupTest,
                            public ::testing::WithParamInterface<CandidatesCase> {};

TEST_P(PopupCandidatesTest, LongPressShowsTheLetterThenItsVariants) {
  const CandidatesCase& c = GetParam();
  host().present();
  // The layout is switched before the key is looked up, because hold() searches the keys shown at
  // that moment.
  if (c.cyrillic) controller().langToggleTapped();
  hold(c.key);
  EXPECT_EQ(popupTexts(), c.shown);
  EXPECT_EQ(popupInView(), !c.shown.empty());
  if (!c.shown.empty()) {
    EXPECT_EQ(controller().diacriticCandidates, c.shown);
    EXPECT_EQ(highlighted(), std::vector<int>{0}) << "the base letter starts highlighted";
  }
}

// The keys of the last two cases are Cyrillic letters, although one looks just like the Latin a;
// typed as a Latin letter it would name another key. They show that the variants belong to the
// Latin letters.
INSTANTIATE_TEST_SUITE_P(Keys, PopupCandidatesTest,
                         ::testing::Values(CandidatesCase{"a", false, "a", {"a", "ă", "â"}},
                                           CandidatesCase{"i", false, "i", {"i", "î"}},
                                           CandidatesCase{"s", false, "s", {"s", "ș"}},
                                           CandidatesCase{"t", false, "t", {"t", "ț"}},
                                           CandidatesCase{"otherLatin", false, "d", {}},
                                           CandidatesCase{"cyrillicA", true, "а", {}},
                                           CandidatesCase{"cyrillicT", true, "т", {}}),
                         CaseName());

TEST_F(DiacriticsPopupTest, PressOnAKeyWithoutVariantsIsIgnoredInEveryState) {
  host().present();
  // A recogniser reaching the handler from a key that is not a letter key, or a letter without
  // variants: nothing is shown, deleted or forgotten.
  for (const std::string label : {"[shift]", "d"}) {
    SCOPED_TRACE(label);
    const auto pressed = key(label);
    // The test adds a recogniser of its own that leads to the controller's handler, so the handler
    // is reached even from the shift key.
    const auto press = std::make_shared<platform::LongPressGestureRecognizer>(
        "letterKeyLongPressed:", [this](platform::GestureRecognizer& recognizer) {
          controller().letterKeyLongPressed(recognizer);
        });
    press->setMinimumPressDuration(kHoldSeconds);
    pressed->addGestureRecognizer(press);
    const std::size_t before = calls().size();
    hold(label);
    // Set after the press has begun, so the move and the lift are what could wrongly clear it.
    // Below it must still be the same key.
    controller().pendingDiacriticInsertKey = pressed;
    host().touchMove(1, moved(host().centerOf(*pressed), 30, 0));
    host().touchUp(1, moved(host().centerOf(*pressed), 30, 0));
    EXPECT_FALSE(controller().diacriticPopup);
    EXPECT_EQ(controller().pendingDiacriticInsertKey.lock(), pressed);
    EXPECT_EQ(deletes(), 0);
    // The letter d types itself at touch down, so an unchanged log is expected for shift alone.
    if (label == "[shift]") {
      EXPECT_EQ(calls().size(), before);
    }
  }
}

// --- Where the popup goes ---

enum class Across { centred, leftLimit, rightLimit };
// aboveKey places the popup 6 points over the key; topLimit holds it 4 points below the view's top
// when there is no room for that.
enum class Up { aboveKey, topLimit };

// A row gives the settings, the key and the expected result. Without the number row and the strip
// the letters move up, which brings the top limit into play.
struct GeometryCase {
  const char* name;
  friend void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }
  const char* keySize;
  double width;
  bool numberRowAndStrip;
  const char* key;
  double cell;
  double height;
  Across across;
  Up up;
};

class PopupGeometryTest : public DiacriticsPopupTest,
                          public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(PopupGeometryTest, PopupSitsAboveTheKeyWithinTheView) {
  const GeometryCase& c = GetParam();
  auto suite = settings();
  // The settings and the width are in place before present(), so the keyboard is laid out with
  // them from the start.
  ASSERT_TRUE(suite.setString("kb_keySize", c.keySize));
  ASSERT_TRUE(suite.setBool("kb_showNumberRow", c.numberRowAndStrip));
  ASSERT_TRUE(suite.setBool("kb_showClipStrip", c.numberRowAndStrip));
  traits().width = c.width;
  host().present();
  const Rect keyFrame = frameInKeyboard(*key(c.key));
  hold(c.key);
  ASSERT_TRUE(popupInView());
  const Rect popup = controller().diacriticPopup->frame();
  const auto count = static_cast<double>(controller().diacriticCandidates.size());
  const double viewWidth = controller().view().bounds().size.width;
  ASSERT_EQ(viewWidth, c.width);

  EXPECT_DOUBLE_EQ(popup.size.width, c.cell * count);
  EXPECT_DOUBLE_EQ(popup.size.height, c.height);
  // The popup's middle goes over the key's middle: with two cells of 42 the popup is 84 wide and
  // starts 42 points left of the key's centre. The limits apply to this value.
  const double centred = keyFrame.origin.x + keyFrame.size.width / 2 - popup.size.width / 2;
  switch (c.across) {
    case Across::centred:
      EXPECT_DOUBLE_EQ(popup.origin.x, centred);
      // These checks are about the table: a centred case lying on a limit would pass without
      // telling the two rules apart.
      EXPECT_GT(popup.origin.x, 4) << "the case should not touch a limit";
      EXPECT_LT(popup.origin.x + popup.size.width, viewWidth - 4);
      break;
    case Across::leftLimit:
      EXPECT_LE(centred, 4);
      EXPECT_DOUBLE_EQ(popup.origin.x, 4);
      break;
    case Across::rightLimit:
      // In the narrow view three cells of 42 make 126 points in a width of 120, so the popup
      // starts at 120 - 126 - 4 = -10. The left limit of 4 is applied first and then overruled,
      // and the right edge ends at 116.
      EXPECT_GT(std::max(centred, 4.0), viewWidth - popup.size.width - 4);
      EXPECT_DOUBLE_EQ(popup.origin.x + popup.size.width, viewWidth - 4);
      break;
  }
  // With a height of 44 the popup starts 50 points above the key's top, so a key whose top is at
  // 54 or less leaves it on the limit of 4.
  const double above = keyFrame.origin.y - c.height - 6;
  if (c.up == Up::aboveKey) {
    EXPECT_GT(above, 4) << "the case should have room above the key";
    EXPECT_DOUBLE_EQ(popup.origin.y, above);
  } else {
    EXPECT_LE(above, 4);
    EXPECT_DOUBLE_EQ(popup.origin.y, 4);
  }

  const auto labels = popupLabels();
  ASSERT_EQ(labels.size(), controller().diacriticCandidates.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Label frames are in the popup's own coordinates: the cells stand side by side from 0 without
    // gaps and fill its height. The tag is what highlighted() turns back into a position.
    EXPECT_EQ(labels[i]->frame(), Rect(c.cell * static_cast<double>(i), 0, c.cell, c.height));
    EXPECT_EQ(labels[i]->tag(), 100 + static_cast<int>(i));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, PopupGeometryTest,
    ::testing::Values(
        GeometryCase{"centred", "regular", 390, true, "t", 42, 44, Across::centred, Up::aboveKey},
        GeometryCase{"compact", "compact", 390, true, "s", 36, 38, Across::centred, Up::aboveKey},
        GeometryCase{"large", "large", 390, true, "t", 48, 52, Across::centred, Up::aboveKey},
        GeometryCase{"leftEdge", "regular", 390, true, "a", 42, 44, Across::leftLimit,
                     Up::aboveKey},
        GeometryCase{"rightEdge", "large", 200, true, "i", 48, 52, Across::rightLimit,
                     Up::aboveKey},
        // Narrower than the popup and both margins: the right-hand limit wins.
        GeometryCase{"narrowView", "regular", 120, true, "a", 42, 44, Across::rightLimit,
                     Up::aboveKey},
        GeometryCase{"topRow", "regular", 390, false, "t", 42, 44, Across::centred, Up::topLimit}),
    CaseName());

TEST_F(DiacriticsPopupTest, PopupIsADarkRoundedPanelOfWhiteLetters) {
  host().present();
  hold("a");
  ASSERT_TRUE(popupInView());
  const platform::View& popup = *controller().diacriticPopup;
  EXPECT_EQ(popup.backgroundColor(), Color::darkGray());
  EXPECT_EQ(popup.cornerRadius(), 8);
  EXPECT_EQ(popup.shadow().opacity, 0.3);
  EXPECT_EQ(popup.shadow().radius, 4);
  EXPECT_EQ(popup.shadow().offset, (platform::Size{0, 2}));
  // The last subview is drawn on top, so the keys cannot cover the popup.
  EXPECT_EQ(controller().view().subviews().back().get(), &popup) << "above everything else";
  for (const auto& label : popupLabels()) {
    EXPECT_EQ(label->textColor(), Color::white());
    EXPECT_EQ(label->textAlignment(), platform::TextAlignment::center);
    EXPECT_EQ(label->font(), platform::Font::systemFont(20));
    EXPECT_EQ(label->cornerRadius(), 6);
    EXPECT_TRUE(label->clipsToBounds());
    // With three candidates and no move yet, tag 100 alone is grey, even though the finger is over
    // the middle cell.
    EXPECT_EQ(label->backgroundColor(), label->tag() == 100 ? Color::gray() : Color::clear());
  }
}

// --- Following the finger ---

struct TrackCase {
  const char* name;
  friend void PrintTo(const TrackCase& c, std::ostream* out) { *out << c.name; }
  const char* key;
  double cellsAcross;  // from the key's centre, in cell widths
  double pointsAcross;
  double pointsDown;
  int highlighted;
};

class PopupTrackingTest : public DiacriticsPopupTest,
                          public ::testing::WithParamInterface<TrackCase> {};

TEST_P(PopupTrackingTest, TheColumnUnderTheFingerIsHighlighted) {
  const TrackCase& c = GetParam();
  // Wide enough that the popup over a, the first key of its row, is centred on it.
  traits().width = 1200;
  host().present();
  const Point centre = hold(c.key);
  ASSERT_TRUE(popupInView());
  const Rect popup = controller().diacriticPopup->frame();
  // Takes the cell width from the popup itself, so the table does not depend on the key size.
  const double cell =
      popup.size.width / static_cast<double>(controller().diacriticCandidates.size());
  ASSERT_DOUBLE_EQ(popup.origin.x + popup.size.width / 2, centre.x) << "popup centred on the key";

  // The column is the distance from the popup's left edge in cells, rounded down and held within
  // the candidates. Over a, the centre is at 1.5 cells, column 1; half a cell right is 2.0,
  // already column 2; half a cell left is 1.0, still column 1, so that case goes 0.01 further to
  // reach column 0. Height plays no part.
  host().touchMove(1, moved(centre, c.cellsAcross * cell + c.pointsAcross, c.pointsDown));
  EXPECT_EQ(controller().diacriticHighlightIndex, c.highlighted);
  EXPECT_EQ(highlighted(), std::vector<int>{c.highlighted});
}

// The centre cases go one point down, so there is a move although the column stays the same. With
// two candidates t's centre lies on the edge between them, at 1.0, and counts as column 1; one
// point left gives column 0.
INSTANTIATE_TEST_SUITE_P(
    Moves, PopupTrackingTest,
    ::testing::Values(
        TrackCase{"aCentre", "a", 0, 0, 1, 1}, TrackCase{"aHalfCellLeft", "a", -0.5, -0.01, 0, 0},
        TrackCase{"aJustShortOfHalfCellLeft", "a", -0.5, 0.5, 0, 1},
        TrackCase{"aHalfCellRight", "a", 0.5, 0, 0, 2},
        TrackCase{"aJustShortOfHalfCellRight", "a", 0.5, -0.5, 0, 1},
        TrackCase{"aFarLeft", "a", 0, -600, 0, 0}, TrackCase{"aFarRight", "a", 0, 600, 0, 2},
        TrackCase{"aFarAbove", "a", 0.5, 0, -300, 2}, TrackCase{"aFarBelow", "a", -0.5, -1, 400, 0},
        TrackCase{"tCentre", "t", 0, 0, 1, 1}, TrackCase{"tOneLeft", "t", 0, -1, 0, 0},
        TrackCase{"tFarLeft", "t", 0, -600, -200, 0}, TrackCase{"tFarRight", "t", 0, 600, 200, 1}),
    CaseName());

TEST_F(DiacriticsPopupTest, TrackingWithoutAPopupChangesNothing) {
  host().present();
  controller().diacriticHighlightIndex = 0;
  // With no popup open there are no cells to measure against, so the call has to return without
  // touching the index.
  controller().trackDiacriticPopup(200);
  EXPECT_EQ(controller().diacriticHighlightIndex, 0);
}

// --- Opening and closing ---

TEST_F(DiacriticsPopupTest, OpeningTakesBackOnlyTheLetterThisKeyTyped) {
  struct Case {
    const char* name;
    const char* pending;  // the key left pending at the long press, none: nothing pending
    int deleted;
  };
  // The keyboard is presented and dropped once per case, so no pending key or popup carries over
  // to the next one.
  for (const Case& c :
       {Case{"thisKey", "a", 1}, Case{"otherKey", "s", 0}, Case{"none", nullptr, 0}}) {
    SCOPED_TRACE(c.name);
    host().present();
    const Point centre = host().centerOf(*key("a"));
    host().touchDown(1, centre);
    // Counted after the touch down, so what is measured is the deleting done by the opening of the
    // popup.
    const int before = deletes();
    const auto pending = c.pending ? key(c.pending) : nullptr;
    // Replaces what the touch down left pending before the long press reads it. The popup may
    // delete the last letter only when the pending key is the pressed one; with s pending, the
    // delete would remove a letter this press did not type.
    controller().pendingDiacriticInsertKey = pending;
    loop().advance(kHoldSeconds);
    EXPECT_TRUE(popupInView()) << "the popup opens either way";
    EXPECT_EQ(deletes() - before, c.deleted);
    // A key whose letter was taken back is forgotten, while another key's entry stays for that key
    // to use.
    EXPECT_EQ(controller().pendingDiacriticInsertKey.lock(), c.deleted == 1 ? nullptr : pending);
    // Ends the press by cancelling, since a lift would type the highlighted letter.
    host().touchCancel(1);
    dropKeyboard();
  }
}

TEST_F(DiacriticsPopupTest, CancelledPressClosesThePopupAndTypesNothing) {
  host().present();
  hold("a");
  // The opening has already used up the entry, so it is set again here to see that the cancel
  // clears it as well.
  controller().pendingDiacriticInsertKey = key("a");
  host().touchMove(1, moved(host().centerOf(*key("a")), 40, 0));
  ASSERT_TRUE(popupInView());
  // A copy, because calls() returns a reference to the log itself and would otherwise be compared
  // with its own later state.
  const std::vector<Call> before = calls();
  host().touchCancel(1);
  EXPECT_FALSE(controller().diacriticPopup);
  EXPECT_TRUE(popupLabels().empty());
  // Clearing the controller's pointer alone would leave the panel on screen, so the view's
  // children are searched for one with the popup's colour.
  for (const auto& subview : controller().view().subviews()) {
    EXPECT_FALSE(subview->tag() == 0 && subview->backgroundColor() == Color::darkGray())
        << "the popup stays in the view";
  }
  EXPECT_EQ(calls(), before);
  EXPECT_FALSE(controller().pendingDiacriticInsertKey.lock());
}

TEST_F(DiacriticsPopupTest, GoingOffScreenClosesThePopupAndTypesNothing) {
  host().present();
  hold("s");
  // Holds the popup past the moment the controller lets go of it, so that its removal from the
  // view can be checked.
  const std::shared_ptr<platform::View> popup = controller().diacriticPopup;
  ASSERT_TRUE(popupInView());
  const std::vector<Call> before = calls();
  host().dismiss();
  EXPECT_FALSE(controller().diacriticPopup);
  EXPECT_FALSE(popup->superview());
  EXPECT_EQ(calls(), before);
}

TEST_F(DiacriticsPopupTest, ANewPopupReplacesTheOldOne) {
  host().present();
  hold("a");
  const std::shared_ptr<platform::View> first = controller().diacriticPopup;
  ASSERT_TRUE(first);
  // A position far to the right is held at the last of the three cells, which gives an index of 2.
  controller().trackDiacriticPopup(1e9);
  ASSERT_EQ(controller().diacriticHighlightIndex, 2);
  // showDiacriticPopup takes a LetterKey, and the cast is unchecked, so the label must be that of
  // a letter key.
  auto& t = static_cast<KeyboardViewController::LetterKey&>(*key("t"));
  controller().showDiacriticPopup(t, {"t", "ț"});
  EXPECT_FALSE(first->superview());
  EXPECT_TRUE(popupInView());
  EXPECT_EQ(popupTexts(), (std::vector<std::string>{"t", "ț"}));
  // The index has to start again at 0: the old value of 2 would lie outside the two candidates of
  // t.
  EXPECT_EQ(controller().diacriticHighlightIndex, 0);
  int popups = 0;
  for (const auto& subview : controller().view().subviews()) {
    popups += subview->backgroundColor() == Color::darkGray() ? 1 : 0;
  }
  EXPECT_EQ(popups, 1);
}

TEST_F(DiacriticsPopupTest, CapitalsShowWhileShiftIsOn) {
  host().present();
  for (const ShiftState state : {ShiftState::locked, ShiftState::shiftOnce}) {
    // Sets the state directly, without a tap on shift. The candidates are passed in lower case
    // both times, so the capitals come from the popup reading the shift state. The second round
    // opens over the first popup and replaces it.
    controller().shiftState = state;
    auto& a = static_cast<KeyboardViewController::LetterKey&>(*key("a"));
    controller().showDiacriticPopup(a, {"a", "ă", "â"});
    EXPECT_EQ(popupTexts(), (std::vector<std::string>{"A", "Ă", "Â"}));
  }
  controller().shiftState = ShiftState::lower;
  auto& a = static_cast<KeyboardViewController::LetterKey&>(*key("a"));
  controller().showDiacriticPopup(a, {"a", "ă", "â"});
  EXPECT_EQ(popupTexts(), (std::vector<std::string>{"a", "ă", "â"}));
}

}  // namespace
}  // namespace keyboard

namespace keyboard {
namespace {

// --- What a whole press types (the letter typed at touch down comes from the typing engine) ---

enum class Lift { quickly, withoutMoving, afterMoving, cancelled };

// For a quick press popupShows stays empty and is not checked, and cellsAcross matters for
// afterMoving alone.
struct TypingCase {
  const char* name;
  friend void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.name; }
  ShiftState shift;
  const char* key;
  Lift lift;
  double cellsAcross;  // where the finger moves to, from the key's centre, for afterMoving
  std::vector<std::string> popupShows;
  // What reached the field, in order: the text inserted, or "<delete>" for one deleteBackward.
  std::vector<std::string> typed;
  ShiftState shiftAfter;
};

class DiacriticTypingTest : public DiacriticsPopupTest,
                            public ::testing::WithParamInterface<TypingCase> {};

TEST_P(DiacriticTypingTest, ThePressTypesOneLetterInTheField) {
  const TypingCase& c = GetParam();
  // At this width the popup over a is centred on the key, so distances in cells from the key's
  // centre lead to known columns.
  traits().width = 1200;
  host().present();
  controller().shiftState = c.shift;
  const Point centre = host().centerOf(*key(c.key));
  host().touchDown(1, centre);
  if (c.lift == Lift::quickly) {
    // Stops at 0.30 seconds, short of the 0.35 at which the popup would open.
    loop().advance(kHoldSeconds - 0.05);
    host().touchUp(1, centre);
    EXPECT_FALSE(controller().diacriticPopup);
  } else {
    loop().advance(kHoldSeconds);
    ASSERT_TRUE(popupInView());
    EXPECT_EQ(popupTexts(), c.popupShows);
    if (c.lift == Lift::afterMoving) {
      const double cell = controller().diacriticPopup->frame().size.width /
                          static_cast<double>(controller().diacriticCandidates.size());
      // The two points down make this a real move even when cellsAcross is 0. That moves the
      // highlight from the first cell to the one under the finger, so "centre" types ă while
      // "liftWithoutMoving" types a.
      host().touchMove(1, moved(centre, c.cellsAcross * cell, 2));
    }
    if (c.lift == Lift::cancelled) {
      host().touchCancel(1);
    } else {
      // The lift is reported at the key's centre even after a move. The letter must therefore come
      // from the cell highlighted last: halfCellRight expects â, although the centre lies over ă.
      host().touchUp(1, centre);
    }
    EXPECT_FALSE(controller().diacriticPopup);
  }
  // Turns the log into plain strings, so the order of typing and deleting is compared as well as
  // the letters.
  std::vector<std::string> typed;
  for (const Call& call : calls()) {
    typed.push_back(call.kind == Call::Kind::deleteBackward ? "<delete>" : call.text);
  }
  EXPECT_EQ(typed, c.typed);
  EXPECT_EQ(controller().shiftState, c.shiftAfter);
  if (c.lift != Lift::quickly) {
    EXPECT_FALSE(controller().pendingDiacriticInsertKey.lock()) << "the press used it up";
  }
  // Counts the impact haptics of the whole press. Opening the popup, moving across it and lifting
  // must add none to the one from the touch down.
  int impacts = 0;
  for (const auto& haptic : host().haptics()) {
    impacts += haptic.kind == platform::InputViewHost::Haptic::Kind::impact ? 1 : 0;
  }
  EXPECT_EQ(impacts, 1) << "only the touch down is felt";
}

// Has to match the text that the test writes for a deleteBackward call.
constexpr const char* kDelete = "<delete>";
const std::vector<std::string> kA{"a", "ă", "â"};
const std::vector<std::string> kCapitalA{"A", "Ă", "Â"};

// An a with the popup open gives three calls: the letter from the touch down, the delete on
// opening, and the chosen letter. beyondHalfCellLeft ends at 1.5 - 0.6 = 0.9 cells, column 0, so a
// is typed again; tFarRight goes 20 cells across and is held at the last one, ț. A cancelled press
// stops after the delete and leaves the field as it was before the press.
INSTANTIATE_TEST_SUITE_P(
    Presses, DiacriticTypingTest,
    ::testing::Values(
        TypingCase{
            "quickTap", ShiftState::lower, "a", Lift::quickly, 0, {}, {"a"}, ShiftState::lower},
        TypingCase{"liftWithoutMoving",
                   ShiftState::lower,
                   "a",
                   Lift::withoutMoving,
                   0,
                   kA,
                   {"a", kDelete, "a"},
                   ShiftState::lower},
        TypingCase{"centre",
                   ShiftState::lower,
                   "a",
                   Lift::afterMoving,
                   0,
                   kA,
                   {"a", kDelete, "ă"},
                   ShiftState::lower},
        TypingCase{"halfCellRight",
                   ShiftState::lower,
                   "a",
                   Lift::afterMoving,
                   0.5,
                   kA,
                   {"a", kDelete, "â"},
                   ShiftState::lower},
        TypingCase{"beyondHalfCellLeft",
                   ShiftState::lower,
                   "a",
                   Lift::afterMoving,
                   -0.6,
                   kA,
                   {"a", kDelete, "a"},
                   ShiftState::lower},
        TypingCase{"tFarRight",
                   ShiftState::lower,
                   "t",
                   Lift::afterMoving,
                   20,
                   {"t", "ț"},
                   {"t", kDelete, "ț"},
                   ShiftState::lower},
        TypingCase{"cancelled",
                   ShiftState::lower,
                   "s",
                   Lift::cancelled,
                   0,
                   {"s", "ș"},
                   {"s", kDelete},
                   ShiftState::lower},
        TypingCase{"locked",
                   ShiftState::locked,
                   "a",
                   Lift::afterMoving,
                   0,
                   kCapitalA,
                   {"A", kDelete, "Ă"},
                   ShiftState::locked},
        // The capital typed at touch down used up the shift: the popup and the letter are lower.
        TypingCase{"shiftOnce",
                   ShiftState::shiftOnce,
                   "a",
                   Lift::afterMoving,
                   0,
                   kA,
                   {"A", kDelete, "ă"},
                   ShiftState::lower}),
    CaseName());

}  // namespace
}  // namespace keyboard

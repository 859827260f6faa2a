/*
 * Checks which view hears about a finger when several are down, when touches follow each other
 * quickly, and when a key leaves the view tree under a finger. A touch belongs to the key it
 * landed on until it ends, wherever it moves, and a key put in the same place later does not
 * inherit it. The tests play steps with finger numbers through the dispatcher and compare the
 * order of control events in a log shared by both keys, or in a log of its own for a key built
 * inside a test.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/touches/LongPressGestureRecognizer.h"
#include "tests/platform/touches/TouchFixture.h"

namespace platform::touches_test {
namespace {

// Two neighbouring keys in a row: A at (100, 100, 40, 40) and B at (150, 100, 40, 40) on screen.
class TwoKeysTest : public TouchTest {
 protected:
  TwoKeysTest() {
    row->setFrame(Rect(0, 100, 400, 40));
    root->addSubview(row);
    // Frames are in the row's coordinates; the row's own y of 100 puts both keys at 100 to 140 on
    // screen.
    a = addButton(*row, Rect(100, 0, 40, 40));
    b = addButton(*row, Rect(150, 0, 40, 40));
    recordControlEvents(*a, events, "A.");
    recordControlEvents(*b, events, "B.");
  }

  std::shared_ptr<View> row = std::make_shared<View>();
  std::shared_ptr<Button> a;
  std::shared_ptr<Button> b;
  std::vector<std::string> events;
};

TEST_F(TwoKeysTest, FingersAreIndependentTouchesThatKeepTheirKey) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> events;
  };
  // Inside reaches beyond a key's edges: a finger at x = 175 is 35 points past A's right edge at
  // 140 and still gives touchDragInside, while y = 290 is 150 points below B and gives
  // touchDragExit. Two thumbs on one key give two plain touchDowns but a single touchUpInside. A
  // touch that starts off the keys stays off them, even when it moves onto A and lifts there.
  const std::vector<Case> cases = {
      {"two thumbs, lifted in the order they landed",
       {down(120, 120, 1), down(170, 120, 2), up(120, 120, 1), up(170, 120, 2)},
       {"A.touchDown", "B.touchDown", "A.touchUpInside", "B.touchUpInside"}},
      {"lifted in the other order",
       {down(120, 120, 1), down(170, 120, 2), up(170, 120, 2), up(120, 120, 1)},
       {"A.touchDown", "B.touchDown", "B.touchUpInside", "A.touchUpInside"}},
      {"one finger drags out while the other types",
       {down(170, 120, 2), down(120, 120, 1), move(170, 290, 2), up(120, 120, 1), up(170, 290, 2)},
       {"B.touchDown", "A.touchDown", "B.touchDragExit", "A.touchUpInside", "B.touchUpOutside"}},
      {"one finger cancelled, the other lifts",
       {down(120, 120, 1), down(170, 120, 2), cancel(2), up(120, 120, 1)},
       {"A.touchDown", "B.touchDown", "B.touchCancel", "A.touchUpInside"}},
      {"two thumbs on the same key press it twice",
       {down(120, 120, 1), down(125, 125, 2), up(120, 120, 1), up(125, 125, 2)},
       {"A.touchDown", "A.touchDown", "A.touchUpInside"}},
      {"a finger that slides onto the next key stays with its own",
       {down(120, 120, 1), move(175, 120, 1), up(175, 120, 1)},
       {"A.touchDown", "A.touchDragInside", "A.touchUpInside"}},
      {"fingers that land beside the keys or off the screen never reach them",
       {down(120, 20, 1), move(120, 120, 1), down(500, 120, 3), move(120, 120, 3), up(120, 120, 1),
        up(120, 120, 3), down(120, 120, 2), up(120, 120, 2)},
       {"A.touchDown", "A.touchUpInside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    play(c.steps);
    EXPECT_EQ(events, c.events);
    EXPECT_FALSE(a->isHighlighted());
    EXPECT_FALSE(b->isHighlighted());
    // Keeps the next case's first touch from counting as a repeat of this one's last.
    loop.advance(1);
  }
}

TEST_F(TwoKeysTest, BothKeysHighlightWhileBothAreHeld) {
  play({down(120, 120, 1), down(170, 120, 2)});
  EXPECT_TRUE(a->isHighlighted());
  EXPECT_TRUE(b->isHighlighted());
  play({up(120, 120, 1)});
  EXPECT_FALSE(a->isHighlighted());
  EXPECT_TRUE(b->isHighlighted());
}

TEST_F(TwoKeysTest, QuickSecondTouchOnTheSameKeyIsARepeat) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> events;
  };
  // A repeat needs an earlier touch on the same key that ended in a lift: 0.3 s after it counts,
  // 0.4 s does not. A cancelled touch does not count even 0.1 s later.
  const std::vector<Case> cases = {
      {"same key soon after the lift",
       {down(120, 120), up(120, 120), wait(0.3), down(121, 121), up(121, 121)},
       {"A.touchDown", "A.touchUpInside", "A.touchDown", "A.touchDownRepeat", "A.touchUpInside"}},
      {"same key too late",
       {down(120, 120), up(120, 120), wait(0.4), down(120, 120)},
       {"A.touchDown", "A.touchUpInside", "A.touchDown"}},
      {"the other key soon after",
       {down(120, 120), up(120, 120), wait(0.1), down(170, 120)},
       {"A.touchDown", "A.touchUpInside", "B.touchDown"}},
      {"after a cancelled touch",
       {down(120, 120), cancel(), wait(0.1), down(120, 120)},
       {"A.touchDown", "A.touchCancel", "A.touchDown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    play(c.steps);
    EXPECT_EQ(events, c.events);
    // Some cases end with a finger down. It is cancelled after the comparison because cancelling
    // logs a touchCancel, which the next clear() drops.
    touches.cancelAll();
    loop.advance(1);
  }
}

TEST_F(TwoKeysTest, LongPressOnOneKeyTakesOnlyItsOwnFinger) {
  std::vector<std::string> presses;
  auto press = std::make_shared<LongPressGestureRecognizer>("press", stateLogger(presses, a));
  press->setMinimumPressDuration(0.35);
  a->addGestureRecognizer(press);

  // Finger 1 holds A from 0 to 400 ms, so the press begins at 350 and A gets touchCancel then,
  // between finger 3 landing on B at 200 and lifting at 400. B's events run on as if A had no
  // recogniser.
  play({down(120, 120, 1), wait(0.1), down(170, 120, 2), wait(0.1), up(170, 120, 2),
        down(170, 120, 3), wait(0.2), up(170, 120, 3), up(120, 120, 1)});

  EXPECT_EQ(presses,
            (std::vector<std::string>{"press began 20,20 @350", "press ended 20,20 @400"}));
  EXPECT_EQ(events, (std::vector<std::string>{"A.touchDown", "B.touchDown", "B.touchUpInside",
                                              "B.touchDown", "B.touchDownRepeat", "A.touchCancel",
                                              "B.touchUpInside"}));
}

// The keyboard rebuilds its rows while a finger may be on a key.
TEST_F(TwoKeysTest, KeyThatLeavesTheTreeMidTouchHearsNothingMore) {
  enum class Removal { key, wholeRow, keyDestroyed };
  struct Case {
    std::string name;
    Removal removal;
    // Seconds after the touchdown: 0.1 is before the 0.35 s press begins, 0.4 is after it.
    double removeAt;
    // The lost touch, then (if the key still exists) a long press once it is back in place.
    std::vector<std::string> keyEvents;
    std::vector<std::string> presses;
  };
  // The second press lands after removeAt + 0.5 + 1 s: with 0.1 that is 1600 ms, so it begins at
  // 1950 and its lift 0.4 s after landing ends it at 2000. With 0.4 these become 2250 and 2300. A
  // press cut short by the removal logs no "ended" or "cancelled", and the key gets no touchCancel
  // for the removal itself.
  const std::vector<Case> cases = {
      {"the key alone is taken out, still alive",
       Removal::key,
       0.1,
       {"touchDown", "touchDown", "touchCancel"},
       {"press began 20,20 @1950", "press ended 20,20 @2000"}},
      {"its whole row is taken out",
       Removal::wholeRow,
       0.1,
       {"touchDown", "touchDown", "touchCancel"},
       {"press began 20,20 @1950", "press ended 20,20 @2000"}},
      {"the key is taken out while its long press runs",
       Removal::key,
       0.4,
       {"touchDown", "touchCancel", "touchDown", "touchCancel"},
       {"press began 20,20 @350", "press began 20,20 @2250", "press ended 20,20 @2300"}},
      {"the key is taken out and destroyed", Removal::keyDestroyed, 0.1, {"touchDown"}, {}},
      {"the key is destroyed while its long press runs",
       Removal::keyDestroyed,
       0.4,
       {"touchDown", "touchCancel"},
       {"press began 20,20 @350"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    // Has the same frame as the fixture's row but is added later, so it lies on top and its key,
    // not A, gets the touch at (120, 120).
    auto freshRow = std::make_shared<View>(Rect(0, 100, 400, 40));
    root->addSubview(freshRow);
    auto key = addButton(*freshRow, Rect(100, 0, 40, 40));
    std::vector<std::string> keyEvents;
    std::vector<std::string> presses;
    recordControlEvents(*key, keyEvents);
    auto press = std::make_shared<LongPressGestureRecognizer>("press", stateLogger(presses, key));
    press->setMinimumPressDuration(0.35);
    key->addGestureRecognizer(press);
    // Weak, so that the test itself does not keep the key alive and can tell whether anything else
    // does.
    const std::weak_ptr<Button> weakKey = key;

    play({down(120, 120), wait(c.removeAt)});
    switch (c.removal) {
      case Removal::key:
        key->removeFromSuperview();
        break;
      case Removal::wholeRow:
        freshRow->removeFromSuperview();
        break;
      case Removal::keyDestroyed:
        // Leaving the tree drops the row's reference; the two resets then drop the test's own.
        key->removeFromSuperview();
        key.reset();
        press.reset();
        break;
    }
    // The lost finger goes on moving, lifts, and leaves time for a pending press to fire; none of
    // it may reach the logs.
    play({wait(0.5), move(300, 120), up(300, 120), wait(1)});
    EXPECT_EQ(weakKey.expired(), c.removal == Removal::keyDestroyed);

    // Puts the row back after wholeRow; in the other cases it never left root.
    root->addSubview(freshRow);
    if (key) freshRow->addSubview(key);
    play({down(120, 120), wait(0.4), up(120, 120), wait(1)});
    EXPECT_EQ(keyEvents, c.keyEvents);
    EXPECT_EQ(presses, c.presses);
    // Root would otherwise keep the row, its key and their handlers, which refer to logs that end
    // with this iteration.
    freshRow->removeFromSuperview();
  }
}

TEST_F(TwoKeysTest, RebuiltKeyGetsOnlyTheTouchesThatLandOnIt) {
  play({down(120, 120, 1)});
  // The fixture still holds A, so the first finger's key is out of the tree but alive, and could
  // log its move and lift if they were delivered.
  a->removeFromSuperview();
  auto rebuilt = addButton(*row, Rect(100, 0, 40, 40));
  std::vector<std::string> rebuiltEvents;
  recordControlEvents(*rebuilt, rebuiltEvents);

  play({move(122, 120, 1), up(122, 120, 1), down(120, 120, 2), up(120, 120, 2)});

  EXPECT_EQ(events, (std::vector<std::string>{"A.touchDown"}));
  EXPECT_EQ(rebuiltEvents, (std::vector<std::string>{"touchDown", "touchUpInside"}));
}

}  // namespace
}  // namespace platform::touches_test

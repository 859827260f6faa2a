/*
 * Drives a long press recognizer on a key through timed finger steps and checks the states it
 * reports, the places and times it reports them with, and what the key itself hears meanwhile.
 * Both get the same touches, and each writes to its own log. Once the press begins, it either
 * takes the touch away from the key or leaves it alone, depending on a setting. Each case ends
 * with the finger gone and the recognizer back in its possible state.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/touches/LongPressGestureRecognizer.h"
#include "tests/platform/touches/TouchFixture.h"

namespace platform::touches_test {
namespace {

using State = GestureRecognizer::State;

// A letter key at (100, 100, 40, 40) with a long press of 0.35 s; locations are logged in the
// key's coordinates.
class LongPressTest : public TouchTest {
 protected:
  LongPressTest() {
    key = addButton(*root, Rect(100, 100, 40, 40));
    recordControlEvents(*key, keyEvents);
    // Passing the key makes the logged places relative to it: a touch at 120,120 on screen reads
    // 20,20. The number after @ is in milliseconds, so a press that begins after 0.35 s shows 350.
    press = std::make_shared<LongPressGestureRecognizer>("press", stateLogger(actions, key));
    press->setMinimumPressDuration(0.35);
    key->addGestureRecognizer(press);
  }

  std::shared_ptr<Button> key;
  std::shared_ptr<LongPressGestureRecognizer> press;
  std::vector<std::string> actions;
  std::vector<std::string> keyEvents;
};

TEST_F(LongPressTest, ReportsItsStatesWithTheFingersPlace) {
  // Before the press begins, a move of 10 points is allowed and one of 11 ends it. The beginning
  // is reported at the finger's current place: moved to 120,130 at 100 ms, it reads 20,30 at 350
  // ms. Once begun, distance no longer matters, and places outside the key can be negative.
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> actions;
  };
  const std::vector<Case> cases = {
      {"held still, then lifted",
       {down(120, 120), wait(0.5), up(120, 120)},
       {"press began 20,20 @350", "press ended 20,20 @500"}},
      {"lifted before the duration", {down(120, 120), wait(0.34), up(120, 120)}, {}},
      {"moved 11 points before the duration",
       {down(120, 120), wait(0.1), move(131, 120), wait(0.5), up(131, 120)},
       {}},
      {"moved 10 points before the duration",
       {down(120, 120), wait(0.1), move(120, 130), wait(0.3), up(120, 130)},
       {"press began 20,30 @350", "press ended 20,30 @400"}},
      {"every move after it began is a change, however far",
       {down(120, 120), wait(0.4), move(150, 120), wait(0.1), move(90, 125), up(90, 125)},
       {"press began 20,20 @350", "press changed 50,20 @400", "press changed -10,25 @500",
        "press ended -10,25 @500"}},
      {"cancelled after it began",
       {down(120, 120), wait(0.4), cancel()},
       {"press began 20,20 @350", "press cancelled 20,20 @400"}},
      {"cancelled before the duration", {down(120, 120), wait(0.1), cancel(), wait(0.5)}, {}},
      {"a second finger on the key changes nothing",
       {down(120, 120, 1), wait(0.1), down(130, 130, 2), move(135, 135, 2), up(135, 135, 2),
        wait(0.3), up(121, 121, 1)},
       {"press began 20,20 @350", "press ended 21,21 @400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    actions.clear();
    play(c.steps);
    // The extra second gives a timer that should have been stopped the chance to fire and spoil
    // the log.
    loop.advance(1);
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(press->state(), State::possible);
  }
}

TEST_F(LongPressTest, StateStaysFailedUntilTheFingerLifts) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    // Read while the finger is still down. The failed case waits 0.5 s after moving 20 points,
    // longer than the press needs, so a recognizer that started over under the same finger would
    // be caught.
    State whileDown;
  };
  const std::vector<Case> cases = {
      {"waiting", {down(120, 120), wait(0.2)}, State::possible},
      {"moved too far", {down(120, 120), move(120, 140), wait(0.5)}, State::failed},
      {"began", {down(120, 120), wait(0.35)}, State::began},
      {"changed", {down(120, 120), wait(0.35), move(121, 120)}, State::changed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    play(c.steps);
    EXPECT_EQ(press->state(), c.whileDown);
    // Lifting ends the attempt, and only then may the recognizer be ready for another touch.
    play({up(120, 120), wait(1)});
    EXPECT_EQ(press->state(), State::possible);
  }
}

TEST_F(LongPressTest, PressThatBeginsTakesTheTouchFromTheKey) {
  struct Case {
    std::string name;
    bool cancelsTouches;
    std::vector<std::string> keyEvents;
  };
  const std::vector<Case> cases = {
      {"the key hears of the touch once more, as a cancel", true, {"touchDown", "touchCancel"}},
      {"a press that leaves touches alone",
       false,
       {"touchDown", "touchDragExit", "touchUpOutside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    keyEvents.clear();
    actions.clear();
    // The setting stays on the shared recognizer, so each case sets it explicitly.
    press->setCancelsTouchesInView(c.cancelsTouches);
    play({down(120, 120), wait(0.35)});
    // The press has just begun, so a key that lost its touch is no longer highlighted, while one
    // that kept it still is.
    EXPECT_EQ(key->isHighlighted(), !c.cancelsTouches);
    // At x = 260 the finger is beyond the key's area, which ends at 140 + 70 = 210, so a key that
    // kept the touch reports an exit and a lift outside. The press logs the same three lines
    // either way: it changes at 350 ms, with no wait before the move, and ends 100 ms later.
    play({move(260, 120), wait(0.1), up(260, 120), wait(1)});
    EXPECT_EQ(keyEvents, c.keyEvents);
    EXPECT_EQ(actions,
              (std::vector<std::string>{"press began 20,20 @350", "press changed 160,20 @350",
                                        "press ended 160,20 @450"}));
  }
}

}  // namespace
}  // namespace platform::touches_test

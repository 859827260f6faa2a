/*
 * Plays scripted touches against tap recognisers on a manual clock and compares what fired, and
 * when, with expected logs. A script's steps go through play() to the dispatcher, and its waits
 * advance the run loop, which is what lets a single tap held back for a double tap finally act.
 * Handlers append a name and the milliseconds since startCase() to a vector, so order and timing
 * are checked together. The cases of a table share one fixture, so each must reset its log and
 * time origin and leave no tap pending for the next.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/touches/TapGestureRecognizer.h"
#include "tests/platform/touches/TouchFixture.h"

namespace platform::touches_test {
namespace {

// The name comes back as actionName() in the handlers, so it is the word the expected logs are
// matched on.
std::shared_ptr<TapGestureRecognizer> makeTap(std::string name, int taps,
                                              GestureRecognizer::Handler action) {
  auto tap = std::make_shared<TapGestureRecognizer>(std::move(name), std::move(action));
  tap->setNumberOfTapsRequired(taps);
  return tap;
}

// A shift key at (100, 100, 40, 40): one recogniser for a single tap that waits for the one for a
// double tap to fail.
class ShiftTapTest : public TouchTest {
 protected:
  ShiftTapTest() {
    key = addButton(*root, Rect(100, 100, 40, 40));
    recordControlEvents(*key, keyEvents);
    single = makeTap("single", 1, logAction());
    twice = makeTap("double", 2, logAction());
    // The wait goes one way: the single tap holds back until the double tap has failed, while the
    // double tap acts at its second lift without waiting for the single.
    single->requireGestureRecognizerToFail(twice);
    key->addGestureRecognizer(single);
    key->addGestureRecognizer(twice);
  }

  // The time is read when the handler runs, so an entry shows when the tap acted, not when the
  // finger lifted. A handler called twice would show up as an extra entry.
  GestureRecognizer::Handler logAction() {
    return [this](GestureRecognizer& r) {
      actions.push_back(r.actionName() + " @" + std::to_string(elapsedMs()));
    };
  }

  std::shared_ptr<Button> key;
  std::shared_ptr<TapGestureRecognizer> single;
  std::shared_ptr<TapGestureRecognizer> twice;
  std::vector<std::string> actions;
  // Filled through a reference held by the key's actions, so clear it between cases rather than
  // replacing it with another vector.
  std::vector<std::string> keyEvents;
};

TEST_F(ShiftTapTest, SingleAndDoubleTapsAreToldApart) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> actions;
  };
  // The times follow from a window of 350 ms after the lift. Lifting at 100 gives a single at 450;
  // a second touch at 440 is still in time, so its lift at 490 makes a double. A second touch at
  // 600 is too late, and its own lift at 700 gives another single at 1050. A second touch that
  // slides at 200 fails the double tap there, which releases the single at 200 instead of 450.
  const std::vector<Case> cases = {
      {"single tap acts once the double-tap window after the lift has lapsed",
       {down(120, 120), wait(0.1), up(120, 120)},
       {"single @450"}},
      {"double tap acts at the second lift and never as a single",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.1), down(122, 118), wait(0.1),
        up(122, 118)},
       {"double @300"}},
      {"second tap just inside the window",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.34), down(120, 120), wait(0.05),
        up(120, 120)},
       {"double @490"}},
      {"a slow second tap gives two singles",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.5), down(120, 120), wait(0.1),
        up(120, 120)},
       {"single @450", "single @1050"}},
      {"a third quick tap starts over as a single",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.1), down(120, 120), wait(0.1), up(120, 120),
        wait(0.1), down(120, 120), wait(0.1), up(120, 120)},
       {"double @300", "single @850"}},
      {"a double tap leaves nothing waiting: a later slide does nothing",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.1), down(120, 120), wait(0.1), up(120, 120),
        wait(1), down(120, 120), move(120, 135), up(120, 135)},
       {"double @300"}},
      {"a finger that slides 11 points is no tap",
       {down(120, 120), move(131, 120), wait(0.1), up(131, 120)},
       {}},
      {"a slide on the second tap leaves the first as a single",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.1), down(120, 120), move(120, 135),
        wait(0.1), up(120, 135)},
       {"single @200"}},
      {"cancelled by the system", {down(120, 120), wait(0.1), cancel()}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the origin moves; the clock runs on. The first case takes 0.1 s of steps and 2 s of
    // settling, so the second starts 2.1 s into the test yet counts from zero.
    startCase();
    actions.clear();
    play(c.steps);
    // Longer than the window, so a single still waiting when the script ends gets to act before
    // the logs are compared.
    loop.advance(2);
    EXPECT_EQ(actions, c.actions);
    // A recogniser left in another state would carry over into the next case, as both are reused.
    EXPECT_EQ(single->state(), GestureRecognizer::State::possible);
    EXPECT_EQ(twice->state(), GestureRecognizer::State::possible);
  }
}

// Checks both sides of the deadline: nothing at 440 ms, then the action once 10 ms more complete
// the 350 ms after the lift.
TEST_F(ShiftTapTest, SingleTapWaitsExactlyTheWindow) {
  play({down(120, 120), wait(0.1), up(120, 120), wait(0.34)});
  EXPECT_TRUE(actions.empty());
  loop.advance(0.01);
  EXPECT_EQ(actions, (std::vector<std::string>{"single @450"}));
}

TEST_F(ShiftTapTest, RecognisedTapTakesTheTouchFromTheKeyUnlessToldNotTo) {
  struct Case {
    std::string name;
    bool cancelsTouches;
    std::vector<std::string> keyEvents;
  };
  // The first touch ends in touchUpInside either way, because no tap has been recognised at that
  // lift. The double tap is recognised at the second lift, where the key gets touchCancel in place
  // of touchUpInside if the recogniser cancels touches.
  const std::vector<Case> cases = {
      {"the double tap takes its second touch",
       true,
       {"touchDown", "touchUpInside", "touchDown", "touchDownRepeat", "touchCancel"}},
      {"a recogniser that leaves touches alone",
       false,
       {"touchDown", "touchUpInside", "touchDown", "touchDownRepeat", "touchUpInside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    keyEvents.clear();
    // Set for each case because the recogniser is shared and would otherwise keep the previous
    // case's setting.
    twice->setCancelsTouchesInView(c.cancelsTouches);
    play({down(120, 120), wait(0.1), up(120, 120), wait(0.1), down(120, 120), wait(0.1),
          up(120, 120), wait(1)});
    EXPECT_EQ(keyEvents, c.keyEvents);
    // The highlight must go whether the touch ended in a lift or was cancelled.
    EXPECT_FALSE(key->isHighlighted());
  }
}

// Another key at (200, 100, 40, 40) beside the shift key, logging its touch down with the actions.
class ShiftAndKeyTest : public ShiftTapTest {
 protected:
  // The other key writes to the same vector as the recognisers, so the order shows even when both
  // entries carry the same millisecond, as in "single @300", "other @300".
  ShiftAndKeyTest() {
    other = addButton(*root, Rect(200, 100, 40, 40));
    other->addAction(
        {"otherDown",
         [this](Control&) { actions.push_back("other @" + std::to_string(elapsedMs())); }},
        ControlEvents::touchDown);
  }
  std::shared_ptr<Button> other;
};

// Taps in a row are one finger's on one key: a touch anywhere else between them rules the double
// tap out, so the single tap waiting on it acts then, ahead of that touch.
TEST_F(ShiftAndKeyTest, ATouchElsewhereRulesOutTheDoubleTap) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> actions;
  };
  // Without the other touch a lift at 100 would act at 450; a touch at 300 brings that forward to
  // 300, while one at 460 comes too late to matter. When the other key goes first, shift lifts at
  // 250 and waits the full window, to 600. In the last case the ruled-out tap does not count
  // towards the double, which needs the two later taps and acts at 250.
  const std::vector<Case> cases = {
      {"another key inside the window: the single acts first, at its touch",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.2), down(220, 120, 2), wait(0.05),
        up(220, 120, 2)},
       {"single @300", "other @300"}},
      {"at once after the lift",
       {down(120, 120), wait(0.1), up(120, 120), down(220, 120, 2), up(220, 120, 2)},
       {"single @100", "other @100"}},
      {"just inside the window",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.34), down(220, 120, 2), up(220, 120, 2)},
       {"single @440", "other @440"}},
      {"after the window the single has acted already",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.36), down(220, 120, 2), up(220, 120, 2)},
       {"single @450", "other @460"}},
      {"a touch on no key rules it out too",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.1), down(10, 10, 2), up(10, 10, 2)},
       {"single @200"}},
      {"another finger down while shift is held: the single acts at shift's lift",
       {down(120, 120), wait(0.05), down(220, 120, 2), wait(0.05), up(120, 120), wait(0.05),
        up(220, 120, 2)},
       {"other @50", "single @100"}},
      {"the other key first: shift's tap that follows still waits the window",
       {down(220, 120, 2), wait(0.05), up(220, 120, 2), wait(0.1), down(120, 120), wait(0.1),
        up(120, 120)},
       {"other @0", "single @600"}},
      {"shift's second tap first: the double stands, and the key after it is only the key",
       {down(120, 120), wait(0.1), up(120, 120), wait(0.1), down(120, 120), wait(0.1), up(120, 120),
        wait(0.1), down(220, 120, 2), up(220, 120, 2)},
       {"double @300", "other @400"}},
      {"a single ruled out by one key, then a double tap",
       {down(120, 120), wait(0.1), up(120, 120), down(220, 120, 2), up(220, 120, 2), wait(0.05),
        down(120, 120), up(120, 120), wait(0.1), down(120, 120), up(120, 120)},
       {"single @100", "other @100", "double @250"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    actions.clear();
    play(c.steps);
    loop.advance(2);
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(single->state(), GestureRecognizer::State::possible);
    EXPECT_EQ(twice->state(), GestureRecognizer::State::possible);
  }
}

// A single tap asks no other finger to keep away: two thumbs tapping two keys at once both count.
TEST_F(TouchTest, ATouchElsewhereLeavesASingleTapAlone) {
  auto left = addButton(*root, Rect(100, 100, 40, 40));
  auto right = addButton(*root, Rect(200, 100, 40, 40));
  // The handlers refer to this local vector, so the script lifts both fingers: TearDown cancels
  // leftover touches only after the vector is gone.
  std::vector<std::string> actions;
  const auto log = [&](GestureRecognizer& r) {
    actions.push_back(r.actionName() + " @" + std::to_string(elapsedMs()));
  };
  left->addGestureRecognizer(makeTap("left", 1, log));
  right->addGestureRecognizer(makeTap("right", 1, log));
  play({down(120, 120), wait(0.05), down(220, 120, 2), wait(0.05), up(120, 120), wait(0.05),
        up(220, 120, 2)});
  EXPECT_EQ(actions, (std::vector<std::string>{"left @100", "right @150"}));
}

// With nothing to wait for, the tap acts at the lift at 200 ms, and the handler sees the state as
// ended. The lift is 5 points off on each axis, about 7 in all, which still counts as a tap,
// unlike the 11-point slide in the table above.
TEST_F(TouchTest, TapWithoutRequirementsActsAtTheLift) {
  auto key = addButton(*root, Rect(100, 100, 40, 40));
  std::vector<std::string> actions;
  key->addGestureRecognizer(makeTap("tap", 1, [&](GestureRecognizer& r) {
    actions.push_back(r.actionName() + " " + stateName(r.state()) + " @" +
                      std::to_string(elapsedMs()));
  }));
  play({down(120, 120), wait(0.2), up(125, 125)});
  EXPECT_EQ(actions, (std::vector<std::string>{"tap ended @200"}));
}

}  // namespace
}  // namespace platform::touches_test

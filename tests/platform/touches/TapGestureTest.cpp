/*
 * Tells single from double taps on one key that carries a recogniser for each, then checks what a
 * recognised tap does to the key's own control events. The single tap's action is held back until
 * the double tap has failed, so the action log records times as well as names. Table rows share
 * the recognisers and the clock; each row restarts the count of milliseconds and runs the clock on
 * far enough that no tap pairs with one from the next row.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/touches/TapGestureRecognizer.h"
#include "tests/platform/touches/TouchFixture.h"

namespace platform::touches_test {
namespace {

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
    // Without this the single tap would act at the first lift of a double tap too.
    single->requireGestureRecognizerToFail(twice);
    key->addGestureRecognizer(single);
    key->addGestureRecognizer(twice);
  }

  GestureRecognizer::Handler logAction() {
    // The time is read when the action runs, not at the lift, so a held-back single tap shows its
    // delay.
    return [this](GestureRecognizer& r) {
      actions.push_back(r.actionName() + " @" + std::to_string(elapsedMs()));
    };
  }

  std::shared_ptr<Button> key;
  std::shared_ptr<TapGestureRecognizer> single;
  std::shared_ptr<TapGestureRecognizer> twice;
  std::vector<std::string> actions;
  std::vector<std::string> keyEvents;
};

TEST_F(ShiftTapTest, SingleAndDoubleTapsAreToldApart) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> actions;
  };
  // The window is 350 ms from a lift: a lift at 100 gives the single at 450, and in the slow case
  // the second lift at 700 gives 1050. A second touch that lands at 440 still makes a double,
  // which acts at its own lift at 490. When the second touch slides 15 points the double fails
  // there and then, so the held single acts at 200 instead of 450.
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
    startCase();
    actions.clear();
    play(c.steps);
    // Lets a held single tap act, and would bring out a stray one, before the log is compared.
    loop.advance(2);
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(single->state(), GestureRecognizer::State::possible);
    EXPECT_EQ(twice->state(), GestureRecognizer::State::possible);
  }
}

TEST_F(ShiftTapTest, SingleTapWaitsExactlyTheWindow) {
  play({down(120, 120), wait(0.1), up(120, 120), wait(0.34)});
  EXPECT_TRUE(actions.empty());
  // Brings the steps to the 450 ms due time. They are added to a clock far from zero and get
  // rounded, yet the tap must act here and not a moment later.
  loop.advance(0.01);
  EXPECT_EQ(actions, (std::vector<std::string>{"single @450"}));
}

TEST_F(ShiftTapTest, RecognisedTapTakesTheTouchFromTheKeyUnlessToldNotTo) {
  struct Case {
    std::string name;
    bool cancelsTouches;
    std::vector<std::string> keyEvents;
  };
  // The first lift reaches the key as touchUpInside in both cases, since no tap has been
  // recognised by then. Only the end of the second touch depends on the setting.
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
    twice->setCancelsTouchesInView(c.cancelsTouches);
    // The closing second takes the next case out of the repeat window, so that its first touch is
    // a plain touchDown.
    play({down(120, 120), wait(0.1), up(120, 120), wait(0.1), down(120, 120), wait(0.1),
          up(120, 120), wait(1)});
    EXPECT_EQ(keyEvents, c.keyEvents);
    EXPECT_FALSE(key->isHighlighted());
  }
}

TEST_F(TouchTest, TapWithoutRequirementsActsAtTheLift) {
  auto key = addButton(*root, Rect(100, 100, 40, 40));
  std::vector<std::string> actions;
  key->addGestureRecognizer(makeTap("tap", 1, [&](GestureRecognizer& r) {
    actions.push_back(r.actionName() + " " + stateName(r.state()) + " @" +
                      std::to_string(elapsedMs()));
  }));
  // No time is played after the lift, so the action has to run within it. The lift is about 7
  // points from the touchdown, still close enough for a tap.
  play({down(120, 120), wait(0.2), up(125, 125)});
  EXPECT_EQ(actions, (std::vector<std::string>{"tap ended @200"}));
}

}  // namespace
}  // namespace platform::touches_test
